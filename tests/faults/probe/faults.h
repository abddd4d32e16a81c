// Code that faults, one function per fault, for the fault handler's tests.
//
// These live in files of their own on purpose. A compiler that can see that
// a function makes no call treats it as unable to throw (clang always; GCC
// when the function only touches its own frame, as a runaway recursion does)
// and leaves the calls to it out of its callers' exception tables. Seen only
// through these declarations, every call to them may throw, as a call into
// the program's own code does.
//
// faults.cpp holds the faults every processor has;
// faults_x86_64.cpp and faults_aarch64.cpp those that
// need the processor's own instructions. A processor defines only the faults
// it has.
#pragma once

#include <cstdint>

namespace fault_probe {

// On every processor.

// A call through a null function pointer.
void call_null();
// Recursion without end through frames of 64 KiB, built without stack
// probing, so that each new frame's first access skips many pages.
void overflow_stack_with_big_frames();
// Clears the floating-point exception flags, unmasks `exception` (an FE_
// flag) alone and runs a double operation that raises it; the rounding mode
// stays as it is.
void float_fault(int exception);
// Recursion without end; every access to the stack is 8 bytes wide, so the
// faulting address is a multiple of 4.
void overflow_stack();

// In each processor's instructions.

// A 4-byte store at `address`.
void write_at(std::uintptr_t address);
// A 4-byte load from an odd address: with the alignment check flag set on
// x86-64, an exclusive load on ARM.
void misaligned_load();
// ud2; udf on ARM.
void illegal_instruction();
// hlt, which user mode may not run; on ARM, a read of a system register that
// only the kernel may read.
void privileged_instruction();
// int3; brk on ARM.
void breakpoint();
// The breakpoint as the last instruction of a function (ELF targets only).
void breakpoint_at_end();
// A null write from a function whose frame pointer has been overwritten, so
// that unwinding from the fault reads unmapped memory (ELF targets only).
void fault_with_smashed_frame();

// On x86-64 only.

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
// Sets the trap flag, which traps after the next instruction.
void single_step();

}  // namespace fault_probe
