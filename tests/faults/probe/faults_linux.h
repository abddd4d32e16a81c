// Code that faults, for the Linux fault probe only; see faults.h
// for why it lives in files of its own.
#pragma once

#include <cstddef>
#include <mutex>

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
// A call to a function that no library defines, declared weak: through its
// linkage stub, whose slot holds 0, in a position-independent program; a
// direct call to 0 in a static one.
void call_absent_weak_function();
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
// A runaway recursion, built with optimisation, whose frames are so small
// that the overflow comes at a call.
void overflow_stack_at_calls_optimised();
// Overflows in frames whose objects exist (complete_frame.h), built without
// optimisation, with it, and with it and stack clash protection: a write
// into an allocation larger than the stack size limit, made after
// taking frame_mutex and making an object, and a runaway recursion whose
// frames make an object and then store into their own frame. Each object
// made and destroyed counts.
extern std::mutex frame_mutex;
extern volatile int objects_made;
extern volatile int objects_destroyed;
void write_past_the_limit_O0();
void write_past_the_limit_O2();
void write_past_the_limit_clash();
// The same write with its size given by the caller and its object built
// inline, so that no call lies between the lock and the write.
void write_given_size_past_the_limit_O0();
void write_given_size_past_the_limit_O2();
// The same write, then an object built inline before the next call (with
// its probes); the same write inside a try block whose catch clause passes
// the error on; the same write before a try block whose catch clause would
// swallow it (counted as an object made, never destroyed); a runaway
// recursion whose frames store into themselves, then build their object
// inline.
void write_past_the_limit_then_build_clash();
void write_past_the_limit_before_a_try_block_O0();
void write_past_the_limit_before_a_try_block_O2();
void write_past_the_limit_before_a_try_block_clash();
// The same, with objects made before the write, and one built inline after
// it: they are destroyed on the way out, past the try block.
void write_past_the_limit_with_objects_before_a_try_block_O0();
void write_past_the_limit_with_objects_before_a_try_block_O2();
void write_past_the_limit_with_objects_before_a_try_block_clash();
void overflow_building_inline_O0();
void overflow_building_inline_O2();
void overflow_building_inline_clash();
// A store of the frame's own at the stack pointer, past the limit, then
// an object built inline before the next call.
void store_past_the_limit_then_build_O0();
void store_past_the_limit_then_build_O2();
void write_past_the_limit_in_a_try_block_O0();
void write_past_the_limit_in_a_try_block_O2();
void overflow_storing_in_frames_O0();
void overflow_storing_in_frames_O2();
void overflow_storing_in_frames_clash();
// Keeps a write to `p` from being optimised away.
void keep(volatile char* p);

// Allocates in every frame of a runaway recursion, so that the overflow
// mostly lands inside the allocator.
void overflow_stack_while_allocating();
// Writes into a freed chunk of the heap, then allocates with `allocate`
// (malloc by default): the allocator faults on the chunk's links while it
// holds the heap's lock (once a thread has been started).
void allocate_after_writing_a_freed_chunk(void* (*allocate)(std::size_t) = nullptr);
// Allocates two chunks with `allocate`, frees the second with `release` and
// writes into it, then frees the first: the allocator faults on the second's
// links as it merges the two, holding the heap's lock.
void release_next_to_a_written_freed_chunk(void* (*allocate)(std::size_t), void (*release)(void*));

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
