// The faults that the Windows fault probe (fault_probe_windows.cpp) provokes
// by name, each with the code that provokes it, the report it ends in and the
// structured exception it arrives as. The probe and
// fault_handler_windows_test.cpp both expand this one table.
//
// FAULT_CASES(X) calls X(name, provoke, report, under_wine) once per fault:
//   name        the probe's argument for it (an identifier, made a string)
//   provoke     a statement that provokes it, in the probe
//   report      the unhandled-error report's line after "raised "
//   under_wine  whether Wine lets the fault be handled
#pragma once

// clang-format off
#define FAULT_CASES(X)                                                                            \
  X(int_divide_by_zero, divide_by_zero(),                         /* C0000094 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO", true)                                      \
  /* The quotient does not fit: Windows reports C0000095, Wine C0000094. */                      \
  X(int_overflow, divide_overflow(),                                                              \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", true)                                            \
  X(int_overflow_32, divide_overflow_32(),                                                        \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", true)                                            \
  X(int_overflow_by_memory, divide_overflow_by_memory(),                                          \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", true)                                            \
  X(float_divide_by_zero, float_fault(FE_DIVBYZERO),              /* C000008E */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_DIVIDE_BY_ZERO", true)                                      \
  X(float_overflow, float_fault(FE_OVERFLOW),                     /* C0000091 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_OVERFLOW", true)                                            \
  X(float_underflow, float_fault(FE_UNDERFLOW),                   /* C0000093 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_UNDERFLOW", true)                                           \
  X(float_invalid, float_fault(FE_INVALID),                       /* C0000090 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_INVALID_OPERATION", true)                                   \
  X(float_inexact, float_fault(FE_INEXACT),                       /* C000008F */                  \
    "PROGRAM_ERROR : unhandled signal", true)                                                     \
  X(x87_stack_fault, x87_stack_fault(),                           /* C0000092 */                  \
    "PROGRAM_ERROR : EXCEPTION_FLT_STACK_CHECK", true)                                            \
  X(null_write, write_at(0),                                      /* C0000005 */                  \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", true)                                           \
  X(odd_write_below_readable, write_at(unreadable_page_below_readable() + 1),                     \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", true)                                           \
  X(aligned_write_below_readable, write_at(unreadable_page_below_readable() + 8),                 \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)", true)                          \
  X(illegal_instruction, illegal_instruction(),                   /* C000001D */                  \
    "PROGRAM_ERROR : unhandled signal", true)                                                     \
  X(privileged_instruction, privileged_instruction(),             /* C0000096 */                  \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION", true)                                           \
  X(privileged_at_end, tm_probe_hlt_at_end(),                                                     \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION", true)                                           \
  X(breakpoint, breakpoint(),                                     /* 80000003 */                  \
    "PROGRAM_ERROR : unhandled signal", true)                                                     \
  X(breakpoint_at_end, tm_probe_int3_at_end(),                                                    \
    "PROGRAM_ERROR : unhandled signal", true)                                                     \
  X(single_step, single_step(),                                   /* 80000004 */                  \
    "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP", true)                                                \
  /* The trap comes at a prologue's one-byte push, before it runs. */                            \
  X(single_step_into_call, tm_probe_step_into_call(),                                             \
    "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP", true)                                                \
  /* A stack overflow's record raised by hand, which Wine delivers too. */                        \
  X(raised_stack_overflow, raise_stack_overflow_record(),                                         \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", true)                                            \
  /* Wine 8.0 runs no handler of any kind for a stack overflow: the process                    \
     ends with status 1 and no report. */                                                         \
  X(stack_overflow, overflow_stack(),                             /* C00000FD */                  \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", false)                                            \
  X(stack_overflow_at_push, tm_probe_overflow_at_push(),                                          \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", false)
// clang-format on
