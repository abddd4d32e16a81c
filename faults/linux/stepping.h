// The stepping of a stack overflow: running the code that overflowed on,
// one instruction at a time, to the first place where the unwind tables tell
// exactly which objects exist: a call that its function's exception table
// lists. The rule of what each call means is the placement's
// (placement.h); this is its loop.
//
// The overflow's room (stack_room.h) lets the faulting access run again.
// From there the code runs on one instruction at a time (single_step.h: by
// the trap flag on x86-64, out of line on 64-bit ARM): each trap looks at the
// instruction about to run. A call in the frame the overflow
// happened in is where the error is raised from, when the exception table
// lists it (its listing names the objects that exist there, whatever was
// built since the fault) and, when the listing has a catch clause, when the
// fault lay in the same try blocks; when they began after the fault, the
// error passes through the call's landing pad as through clean-ups alone
// (landing.h) where it can. A call the table does not list (one the
// compiler took for one that cannot raise) is run through (stepped on
// x86-64, whole on 64-bit ARM) until it returns; a return leaves the frame for its caller's, where
// the search goes on. At an instruction that cannot be stepped (an exclusive load or store on
// 64-bit ARM, say), the placement without stepping takes over from there.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include "faults/linux/placement.h"

namespace faults_internal {

// Starts stepping the context of a stack overflow, whose faulting access
// the room now holds: `trap_handler` becomes the action of SIGTRAP, every
// signal but the faults is blocked in the context while it steps, and the
// processor traps after each instruction. Gives the outcome for the
// faulting instruction, about to run again, or cannot_step with nothing
// changed. Not async-signal-safe (it reads the unwind tables, as the raise
// does).
step_outcome begin_overflow_stepping(ucontext_t& context,
                                     void (*trap_handler)(int, siginfo_t*, void*)) noexcept;

// At a trap of the stepping: the outcome for the instruction the context is
// about to run. Not async-signal-safe, as above.
step_outcome next_overflow_step(ucontext_t& context) noexcept;

// The landing pad of the call a land_past_catches outcome stopped at.
// Async-signal-safe.
const void* overflow_landing_pad() noexcept;

// Whether an overflow is being stepped. Async-signal-safe.
bool overflow_stepping_under_way() noexcept;

// Whether `info` reports the trap of a step of the stepping; if so, the
// context is where the stepped code goes on (finish_step).
// Async-signal-safe.
bool is_single_step(const siginfo_t& info, ucontext_t& context) noexcept;

// Ends the stepping: SIGTRAP's action from before it back, where the trap
// handler is still its action; the trap flag cleared; the code's own signal
// mask back in the context, for the raise to restore. Async-signal-safe.
void end_overflow_stepping(ucontext_t& context) noexcept;

// Hands a SIGTRAP that is not a step of the stepping (another thread's, a
// breakpoint, one sent) to the action that the stepping replaced, as if it
// had never been replaced. Async-signal-safe when that action is.
void pass_to_replaced_trap_action(int signo, siginfo_t* info, void* context) noexcept;

}  // namespace faults_internal
