// Code that faults, one function per fault, for the fault handler's tests.
//
// These live in a file of their own on purpose. A compiler that can see that
// a function makes no call treats it as unable to throw (clang always; GCC
// when the function only touches its own frame, as a runaway recursion does)
// and leaves the calls to it out of its callers' exception tables. Seen only
// through these declarations, every call to them may throw, as a call into
// the program's own code does.
#pragma once

#include <cstdint>

namespace fault_probe {

// idiv by zero.
void divide_by_zero();
// idiv of INT64_MIN by -1, whose quotient does not fit.
void divide_overflow();
// The same with 32-bit operands, INT32_MIN / -1.
void divide_overflow_32();
// idiv of INT64_MIN by a divisor of -1 in memory, addressed through the
// stack pointer.
void divide_overflow_by_memory();
// An x87 register stack overflow (a ninth push) with the invalid-operation
// exception unmasked.
void x87_stack_fault();
// A call through a null function pointer.
void call_null();
// int3 as the last instruction of a function (ELF targets only).
void breakpoint_at_end();
// Recursion without end through frames of 64 KiB, built without stack
// probing, so that each new frame's first access skips many pages.
void overflow_stack_with_big_frames();
// A null write from a function whose frame pointer has been overwritten, so
// that unwinding from the fault reads unmapped memory (ELF targets only).
void fault_with_smashed_frame();
// Clears the floating-point exception flags, unmasks `exception` (an FE_
// flag) alone and runs a double operation that raises it; the rounding mode
// stays as it is.
void float_fault(int exception);
// A 4-byte store at `address`.
void write_at(std::uintptr_t address);
// Recursion without end; every access to the stack is 8 bytes wide, so the
// faulting address is a multiple of 4.
void overflow_stack();
// A 4-byte load from an odd address with the alignment check flag set.
void misaligned_load();
// ud2.
void illegal_instruction();
// hlt, which user mode may not run.
void privileged_instruction();
// int3.
void breakpoint();
// Sets the trap flag, which traps after the next instruction.
void single_step();

}  // namespace fault_probe
