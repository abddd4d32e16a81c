// The faults that the Windows fault probe (probe/probe_windows.cpp) provokes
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

// Whether Wine lets a fault be handled; Windows handles every one.
enum class wine { handled, unhandled };

// clang-format off
#define FAULT_CASES(X)                                                                            \
  X(int_divide_by_zero, divide_by_zero(),                         /* C0000094 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO", wine::handled)                             \
  /* The quotient does not fit: Windows reports C0000095, Wine C0000094. */                      \
  X(int_overflow, divide_overflow(),                                                              \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", wine::handled)                                   \
  X(int_overflow_32, divide_overflow_32(),                                                        \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", wine::handled)                                   \
  X(int_overflow_by_memory, divide_overflow_by_memory(),                                          \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW", wine::handled)                                   \
  X(float_divide_by_zero, float_fault(FE_DIVBYZERO),              /* C000008E */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_DIVIDE_BY_ZERO", wine::handled)                             \
  X(float_overflow, float_fault(FE_OVERFLOW),                     /* C0000091 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_OVERFLOW", wine::handled)                                   \
  X(float_underflow, float_fault(FE_UNDERFLOW),                   /* C0000093 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_UNDERFLOW", wine::handled)                                  \
  X(float_invalid, float_fault(FE_INVALID),                       /* C0000090 */                  \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_INVALID_OPERATION", wine::handled)                          \
  X(float_inexact, float_fault(FE_INEXACT),                       /* C000008F */                  \
    "PROGRAM_ERROR : unhandled signal", wine::handled)                                            \
  X(x87_stack_fault, x87_stack_fault(),                           /* C0000092 */                  \
    "PROGRAM_ERROR : EXCEPTION_FLT_STACK_CHECK", wine::handled)                                   \
  X(null_write, write_at(0),                                      /* C0000005 */                  \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", wine::handled)                                  \
  X(odd_write_below_readable, write_at(unreadable_page_below_readable() + 1),                     \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", wine::handled)                                  \
  X(aligned_write_below_readable, write_at(unreadable_page_below_readable() + 8),                 \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)", wine::handled)                 \
  X(illegal_instruction, illegal_instruction(),                   /* C000001D */                  \
    "PROGRAM_ERROR : unhandled signal", wine::handled)                                            \
  X(privileged_instruction, privileged_instruction(),             /* C0000096 */                  \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION", wine::handled)                                  \
  X(privileged_at_end, tm_probe_hlt_at_end(),                                                     \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION", wine::handled)                                  \
  X(breakpoint, breakpoint(),                                     /* 80000003 */                  \
    "PROGRAM_ERROR : unhandled signal", wine::handled)                                            \
  X(breakpoint_at_end, tm_probe_int3_at_end(),                                                    \
    "PROGRAM_ERROR : unhandled signal", wine::handled)                                            \
  X(single_step, single_step(),                                   /* 80000004 */                  \
    "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP", wine::handled)                                       \
  /* The trap comes at a prologue's one-byte push, before it runs. */                            \
  X(single_step_into_call, tm_probe_step_into_call(),                                             \
    "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP", wine::handled)                                       \
  /* A stack overflow's record raised by hand, which Wine delivers too. */                        \
  X(raised_stack_overflow, raise_stack_overflow_record(),                                         \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", wine::handled)                                   \
  /* Wine 8.0 runs no handler of any kind for a stack overflow: the process                    \
     ends with status 1 and no report. */                                                         \
  X(stack_overflow, overflow_stack(),                             /* C00000FD */                  \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", wine::unhandled)                                  \
  X(stack_overflow_at_push, tm_probe_overflow_at_push(),                                          \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW", wine::unhandled)
// clang-format on
