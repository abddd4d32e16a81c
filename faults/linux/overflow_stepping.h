// Placing a stack overflow by stepping the code that overflowed, on Linux.
//
// Once the stack room is mapped, the code that overflowed runs on, one
// instruction at a time (context.h's stepping), up to a call that its
// function's exception table lists: that listing names the objects that
// exist there, and the overflow's error is raised from that call, as from a
// fault at a call. A call the table does not list (one the compiler took
// for one that cannot raise) runs whole; a return leaves the frame for its
// caller's, where the stepping goes on. Where no such call can be reached
// soundly, the placement without stepping stands (the handler's).
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include "faults/fault_handler.h"

namespace errors_internal {

// What the stepping of an overflow does next.
enum class step_outcome {
  step_on,      // the context runs its next step; the trap goes on
  raise_here,   // the error is raised from the context: a listed call
  leave_frame,  // the call's listing has a catch clause the overflow was outside of
  give_up,      // no step can be taken, or too many were: place it without stepping
};

// Begins the stepping of the overflow whose error is `error`, at the faulting
// context: `trap_handler` becomes the action of SIGTRAP until the stepping
// ends, and the signals that do not come from the code's own instructions
// wait. give_up, with nothing changed, where the processor cannot step.
// Async-signal-safe.
step_outcome begin_overflow_stepping(ucontext_t& context, const errors::fault_error& error,
                                     void (*trap_handler)(int, siginfo_t*, void*)) noexcept;

// At a trap: whether it ends the stepping's step; if so, the outcome of the
// next, with the context readied for it when it is step_on. Not
// async-signal-safe (it reads the exception tables as the raise does).
bool is_overflow_step(const siginfo_t& info, ucontext_t& context, step_outcome& next) noexcept;

// Whether an overflow is being stepped. Async-signal-safe.
bool overflow_stepping_under_way() noexcept;

// The error of the overflow being stepped. Async-signal-safe.
const errors::fault_error& overflow_being_stepped() noexcept;

// Ends the stepping: the context at the instruction it was readied for, as
// it was, with the code's signal mask; SIGTRAP's action put back while it is
// still the trap handler. Async-signal-safe.
void end_overflow_stepping(ucontext_t& context) noexcept;

// Hands a trap that is not the stepping's to the action the stepping
// replaced. Async-signal-safe when that action is.
void pass_to_replaced_trap_action(int signo, siginfo_t* info, void* context) noexcept;

}  // namespace errors_internal
