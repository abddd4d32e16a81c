// Code that faults, for the Linux fault probe only; see fault_probe_faults.h
// for why it lives in files of its own.
#pragma once

namespace fault_probe {

// INT32_MIN / -1, with the divisor a thread-local variable, addressed
// through the fs segment as compilers do.
void divide_overflow_by_thread_local();
// mulsd with a denormal operand while the denormal-operand exception alone
// is unmasked; it stays unmasked afterwards.
void denormal_operand();
// A call to an address on the stack, which cannot be executed: an odd one on
// x86-64; on ARM, where an odd one faults as a misaligned pc, a word-aligned
// one with readable memory 4096 bytes above it.
void call_into_stack();
// A write 64 GiB below the stack pointer.
void write_far_below_stack();
// The trap flag set right before a call: the single-step trap comes at the
// first instruction of the called function, which has no unwind information
// of its own beyond its entry, with padding before it.
void single_step_into_call();
// A runaway recursion in which every frame owns an object with a
// destructor, built without optimisation and with it.
void overflow_stack_with_objects_unoptimised();
void overflow_stack_with_objects_optimised();
// Allocates in every frame of a runaway recursion, so that the overflow
// mostly lands inside the allocator.
void overflow_stack_while_allocating();
// Writes into a freed chunk of the heap, then allocates: the allocator faults
// on the chunk's links while it holds the heap's lock (once a thread has
// been started).
void allocate_after_writing_a_freed_chunk();
// Frees a pointer whose chunk lies in a page that is never mapped: free
// faults on reading the chunk's header.
void free_a_pointer_into_no_memory();
// Calls `provoke` (a null pointer: a call through it) from a frame built with
// optimisation, which finds its frame through the stack pointer, holding six
// values across the call (in the registers a call preserves: rbx, rbp and
// r12 to r15 on x86-64) and an object with a destructor. Its own handler
// takes the error, writes "held values lost " or "object not destroyed "
// where they are, and raises the error again.
void call_holding_values(void (*provoke)());
// A runaway recursion, built with optimisation, in which every frame holds
// six values as call_holding_values does and checks them in a handler of its
// own, so that the frame that catches the error first is the one whose call
// overflowed. Writes "held values lost " where any was.
void overflow_stack_holding_values();
// A runaway recursion in which every frame owns an object whose destructor
// uses 8 KiB of stack. Writes "clean-ups missed " where not every object was
// destroyed.
void overflow_stack_with_clean_ups_that_need_stack();

}  // namespace fault_probe
