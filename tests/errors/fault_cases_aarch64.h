// The 64-bit ARM rows of the fault probe's table; see fault_cases.h. An
// integer division by zero gives zero here and traps nowhere, and the
// floating-point exceptions do not trap where the processor leaves trapping
// out (the usual case, and always under emulation), so those rows are not
// here; nor is the single step, which only a debugger can turn on.
#pragma once

// clang-format off
#define FAULT_CASES(X)                                                                            \
  X(null_write, write_at(0), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                         \
  X(odd_write_below_readable, write_at(unreadable_page_below_readable() + 1),                     \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  X(aligned_write_below_readable, write_at(unreadable_page_below_readable() + 8),                 \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)")                                \
  /* Beyond the 48 bits of a virtual address, below the top byte that                         \
     addresses ignore. */                                                                          \
  X(write_beyond_address_space, write_at(std::uintptr_t{1} << 55),                                \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  /* Neither a fetch from the stack nor a write far from the stack pointer                     \
     is an overflow of the stack: the fetch meets the access violation rule,                   \
     with readable memory above its address. */                                                   \
  X(call_into_stack, call_into_stack(),                                                           \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)")                                \
  X(write_far_below_stack, write_far_below_stack(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")  \
  X(write_at_0x600000000000, write_at(0x600000000000), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")\
  X(stack_overflow, overflow_stack(), "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")                  \
  /* The overflow lands in a frame being built, which no exception table                        \
     covers; the error leaves from the caller's call. */                                          \
  X(stack_overflow_with_objects_unoptimised, overflow_stack_with_objects_unoptimised(),           \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")                                                   \
  X(stack_overflow_with_objects_optimised, overflow_stack_with_objects_optimised(),               \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")                                                   \
  /* The first access of a new frame lies pages below the stack's last one. */                    \
  X(big_frame_stack_overflow, overflow_stack_with_big_frames(),                                   \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")                                                   \
  /* Unwound from the call, found through the link register, in the caller. */                   \
  X(null_call, call_null(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                          \
  /* Unwound from the trapping instruction, which the pc names. */                                \
  X(breakpoint_at_end, breakpoint_at_end(), "PROGRAM_ERROR : unhandled signal")                    \
  X(misaligned_load, misaligned_load(), "CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT")      \
  X(illegal_instruction, illegal_instruction(), "PROGRAM_ERROR : unhandled signal")                \
  X(privileged_instruction, privileged_instruction(),                                             \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION")                                                 \
  X(breakpoint, breakpoint(), "PROGRAM_ERROR : unhandled signal")
// clang-format on
