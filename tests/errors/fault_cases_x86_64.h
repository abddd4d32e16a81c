// The x86-64 rows of the fault probe's table; see fault_cases.h.
#pragma once

// clang-format off
#define FAULT_CASES(X)                                                                            \
  X(int_divide_by_zero, divide_by_zero(), "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO")       \
  /* The processor raises the same divide error for a quotient that does not                   \
     fit; the divisor tells them apart. */                                                        \
  X(int_divide_overflow, divide_overflow(), "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW")           \
  X(int_divide_overflow_32, divide_overflow_32(), "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW")     \
  X(int_divide_overflow_by_memory, divide_overflow_by_memory(),                                   \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW")                                                  \
  /* A segment prefix adds the thread's base to the divisor's address. */                        \
  X(int_divide_overflow_thread_local, divide_overflow_by_thread_local(),                          \
    "CONSTRAINT_ERROR : EXCEPTION_INT_OVERFLOW")                                                  \
  X(x87_stack_fault, x87_stack_fault(), "PROGRAM_ERROR : EXCEPTION_FLT_STACK_CHECK")               \
  /* The kernel reports it as an underflow; the saved flags tell. */                              \
  X(float_denormal_operand, denormal_operand(), "CONSTRAINT_ERROR : EXCEPTION_FLT_DENORMAL_OPERAND")\
  X(float_divide_by_zero, float_fault(FE_DIVBYZERO),                                              \
    "CONSTRAINT_ERROR : EXCEPTION_FLT_DIVIDE_BY_ZERO")                                            \
  X(float_overflow, float_fault(FE_OVERFLOW), "CONSTRAINT_ERROR : EXCEPTION_FLT_OVERFLOW")         \
  X(float_underflow, float_fault(FE_UNDERFLOW), "CONSTRAINT_ERROR : EXCEPTION_FLT_UNDERFLOW")      \
  X(float_invalid, float_fault(FE_INVALID), "CONSTRAINT_ERROR : EXCEPTION_FLT_INVALID_OPERATION")  \
  X(float_inexact, float_fault(FE_INEXACT), "PROGRAM_ERROR : unhandled signal")                    \
  X(null_write, write_at(0), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                         \
  X(odd_write_below_readable, write_at(unreadable_page_below_readable() + 1),                     \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  X(aligned_write_below_readable, write_at(unreadable_page_below_readable() + 8),                 \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)")                                \
  X(non_canonical_write, write_at(std::uintptr_t{1} << 63),                                       \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  /* Neither a fetch from the stack nor a write far from the stack pointer                     \
     is an overflow of the stack. */                                                              \
  X(call_into_stack, call_into_stack(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")              \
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
  /* Unwound from the call's return address, in the caller. */                                    \
  X(null_call, call_null(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                          \
  /* Unwound from the trapping instruction, not the end of its function. */                       \
  X(breakpoint_at_end, breakpoint_at_end(), "PROGRAM_ERROR : unhandled signal")                    \
  X(misaligned_load, misaligned_load(), "CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT")      \
  X(illegal_instruction, illegal_instruction(), "PROGRAM_ERROR : unhandled signal")                \
  X(privileged_instruction, privileged_instruction(),                                             \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION")                                                 \
  X(breakpoint, breakpoint(), "PROGRAM_ERROR : unhandled signal")                                  \
  X(single_step, single_step(), "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP")                          \
  /* Unwound from the called function's entry, not one byte before it. */                         \
  X(single_step_into_call, single_step_into_call(), "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP")
// clang-format on
