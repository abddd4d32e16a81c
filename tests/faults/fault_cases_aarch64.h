// The 64-bit ARM rows of the fault probe's table; see fault_cases.h. An
// integer division by zero gives zero here and traps nowhere, and the
// floating-point exceptions do not trap where the processor leaves trapping
// out (the usual case, and always under emulation), so those rows are not
// here; nor is the single step, which only a debugger can turn on. The
// overflows whose handlers and clean-ups need stack past the overflow are
// not either: under QEMU, where this build runs, they end the run at once,
// as the emulator gives the stack no room past its limit.
#pragma once

// clang-format off
#define FAULT_CASES(X)                                                                            \
  FAULT_CASES_OF_EVERY_PROCESSOR(X)                                                               \
  /* Beyond the 48 bits of a virtual address, below the top byte that                         \
     addresses ignore. */                                                                          \
  X(write_beyond_address_space, write_at(std::uintptr_t{1} << 55),                                \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  /* A fetch from the stack is no overflow of the stack: it meets the access                      \
     violation rule, with readable memory above its address. */                                   \
  X(call_into_stack, call_into_stack(),                                                           \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)")
// clang-format on
