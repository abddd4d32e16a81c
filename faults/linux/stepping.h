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

#include <cstdint>

#include "faults/linux/placement.h"
#include "faults/linux/single_step.h"

namespace faults_internal {

// The frame the stepping searches, told from each trap's pc and stack
// pointer: a call that no table lists is run through until it returns to
// its return address with the stack pointer it had at the call (a deeper,
// recursive call of the same code returns to the same address with a lower
// one); a return leaves the frame for its caller's, where the overflow then
// stands at the call the frame returned to, inside its call-site entry (the
// return address may be where the next entry starts). Async-signal-safe.
struct stepped_frames {
  // Where the overflow stands in the frame searched: the fault, then after
  // a return, the call in the caller that the frame returned to.
  std::uintptr_t origin = 0;
  // A call being run through: its return address and the stack pointer at
  // the call, which the return gives back.
  bool awaiting_return = false;
  std::uintptr_t return_address = 0;
  std::uintptr_t return_sp = 0;
  bool just_returned = false;

  // At a trap with the context at `pc` and `sp`: whether the code runs in
  // the frame searched, not in a call run through that has yet to return.
  bool in_searched_frame(std::uintptr_t pc, std::uintptr_t sp) noexcept {
    if (!awaiting_return) return true;
    if (pc != return_address || sp != return_sp) return false;
    awaiting_return = false;
    return true;
  }

  // At a trap in the frame searched, at `pc`: whether a return just left
  // the frame before for this one, whose call is the origin now.
  bool entered_caller(std::uintptr_t pc) noexcept {
    if (!just_returned) return false;
    just_returned = false;
    origin = pc - 1;
    return true;
  }

  // The instruction about to run in the frame searched, with the stack
  // pointer `sp`, as its step was readied.
  void about_to_run(const next_instruction& next, std::uintptr_t sp) noexcept {
    if (next.kind == step_kind::ret) just_returned = true;
    if (next.kind == step_kind::call) {
      awaiting_return = true;
      return_address = reinterpret_cast<std::uintptr_t>(next.return_address);
      return_sp = sp;
    }
  }
};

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
