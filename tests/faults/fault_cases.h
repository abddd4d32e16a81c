// The faults that the Linux fault probe (probe/probe.cpp) provokes by name,
// each with the code that provokes it and the report it ends in. The probe
// and fault_handler_linux_test.cpp both expand this one table, so that neither can
// name a fault the other lacks or expect what the other does not provoke.
// The rows every processor shares come first; each processor adds those of
// the faults only it can raise.
//
// FAULT_CASES(X) calls X(name, provoke, report) once per fault:
//   name     the probe's argument for it (an identifier, made a string)
//   provoke  a statement that provokes it, in the probe
//   report   the unhandled-error report's line after "raised "
#pragma once

// The rows of every processor: writes around the stack and the memory map,
// overflows of the stack, and the traps that each processor has.
// clang-format off
#define FAULT_CASES_OF_EVERY_PROCESSOR(X)                                                         \
  X(null_write, write_at(0), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                         \
  X(odd_write_below_readable, write_at(unreadable_page_below_readable() + 1),                     \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  X(aligned_write_below_readable, write_at(unreadable_page_below_readable() + 8),                 \
    "STORAGE_ERROR : stack overflow (or erroneous memory access)")                                \
  /* A write far from the stack pointer is no overflow of the stack. */                           \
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
  /* Unwound from the call, in the caller. */                                                     \
  X(null_call, call_null(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                          \
  X(absent_weak_call, call_absent_weak_function(), "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")   \
  /* Unwound from the trapping instruction, not the end of its function. */                       \
  X(breakpoint_at_end, breakpoint_at_end(), "PROGRAM_ERROR : unhandled signal")                    \
  X(misaligned_load, misaligned_load(), "CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT")      \
  X(illegal_instruction, illegal_instruction(), "PROGRAM_ERROR : unhandled signal")                \
  X(privileged_instruction, privileged_instruction(),                                             \
    "PROGRAM_ERROR : EXCEPTION_PRIV_INSTRUCTION")                                                 \
  X(breakpoint, breakpoint(), "PROGRAM_ERROR : unhandled signal")                                \
  /* From a caller built with optimisation, which finds its frame through the                    \
     stack pointer: its handler and destructor run, its held values kept. */                      \
  X(null_call_from_optimised_caller, call_holding_values(nullptr),                                \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")                                                 \
  X(null_write_under_optimised_caller, call_holding_values([] { write_at(0); }),                  \
    "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION")
// clang-format on

#if defined(__aarch64__)
#include "tests/faults/fault_cases_aarch64.h"
#else
#include "tests/faults/fault_cases_x86_64.h"
#endif
