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
  FAULT_CASES_OF_EVERY_PROCESSOR(X)                                                               \
  X(non_canonical_write, write_at(std::uintptr_t{1} << 63),                                       \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  /* A fetch from the stack is no overflow of the stack. */                                       \
  X(call_into_stack, call_into_stack(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")              \
  X(single_step, single_step(), "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP")                          \
  /* Unwound from the called function's entry, not one byte before it. */                         \
  X(single_step_into_call, single_step_into_call(), "PROGRAM_ERROR : EXCEPTION_SINGLE_STEP")       \
  /* The frame that catches first is the one whose call overflowed: its held                     \
     values kept. */                                                                              \
  X(stack_overflow_holding_values, overflow_stack_holding_values(),                               \
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")                                                   \
  /* The destructors run at the overflow need stack beyond it. */                                 \
  X(stack_overflow_with_clean_ups_that_need_stack, overflow_stack_with_clean_ups_that_need_stack(),\
    "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW")
// clang-format on
