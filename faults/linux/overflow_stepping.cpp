// Placing a stack overflow by stepping the code that overflowed; see
// overflow_stepping.h.
#include "faults/linux/overflow_stepping.h"

#include <csignal>

#include "faults/linux/context.h"
#include "faults/linux/signal_table.h"
#include "faults/linux/stack_walk.h"

namespace errors_internal {
namespace {

// The steps an overflow may take before it gives up: far more than a frame
// runs to its next call.
constexpr long most_steps = 100000;

// The stepping of the one overflow under way. Written by the handled thread
// alone, in its handlers.
struct overflow_stepping {
  bool active = false;
  long steps = 0;
  errors::fault_error error{};
  void (*trap_handler)(int, siginfo_t*, void*) = nullptr;
  struct sigaction replaced_trap_action {};
  sigset_t code_mask{};
};

constinit overflow_stepping the_stepping;

// The signals that come from the instruction that runs: blocking them would
// end the process at the fault.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// At a call in the frame being stepped (the calls run whole, so every call
// the stepping meets is that frame's): a function without an exception
// table has nothing to destroy, and its call raises; a call the table
// lists raises, when its listing runs clean-ups alone; one whose listing
// catches could take an error raised before its try block began, so the
// frame is left from its caller's call; a call listed nowhere runs.
step_outcome outcome_at_call(const void* pc) noexcept {
  if (!has_exception_table(pc)) return step_outcome::raise_here;
  if (!exception_table_lists(pc)) return step_outcome::step_on;
  return exception_table_catches_at(pc, pc) ? step_outcome::leave_frame : step_outcome::raise_here;
}

step_outcome next_step(ucontext_t& context) noexcept {
  if (++the_stepping.steps > most_steps) return step_outcome::give_up;
  const void* pc = faulting_pc(context);
  const next_instruction next = continue_stepping(context);
  switch (next.kind) {
    case step_kind::cannot_step:
      return step_outcome::give_up;
    case step_kind::call:
      return outcome_at_call(pc);
    default:
      return step_outcome::step_on;
  }
}

}  // namespace

step_outcome begin_overflow_stepping(ucontext_t& context, const errors::fault_error& error,
                                     void (*trap_handler)(int, siginfo_t*, void*)) noexcept {
  if (!begin_stepping(context)) return step_outcome::give_up;
  overflow_stepping& s = the_stepping;
  struct sigaction action {};
  action.sa_sigaction = trap_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  s = overflow_stepping{};
  if (::sigaction(SIGTRAP, &action, &s.replaced_trap_action) != 0) {
    end_stepping(context);
    return step_outcome::give_up;
  }
  s.active = true;
  s.error = error;
  s.trap_handler = trap_handler;
  s.code_mask = context.uc_sigmask;
  sigfillset(&context.uc_sigmask);
  for (const int signo : fault_signals) sigdelset(&context.uc_sigmask, signo);
  return next_step(context);
}

bool is_overflow_step(const siginfo_t& info, ucontext_t& context, step_outcome& next) noexcept {
  if (!the_stepping.active || !finish_step(info, context)) return false;
  next = next_step(context);
  return true;
}

bool overflow_stepping_under_way() noexcept {
  return the_stepping.active;
}

const errors::fault_error& overflow_being_stepped() noexcept {
  return the_stepping.error;
}

void end_overflow_stepping(ucontext_t& context) noexcept {
  overflow_stepping& s = the_stepping;
  if (!s.active) return;
  s.active = false;
  struct sigaction current {};
  if (::sigaction(SIGTRAP, &s.replaced_trap_action, &current) == 0 &&
      current.sa_sigaction != s.trap_handler) {
    ::sigaction(SIGTRAP, &current, nullptr);
  }
  end_stepping(context);
  context.uc_sigmask = s.code_mask;
}

void pass_to_replaced_trap_action(int signo, siginfo_t* info, void* context) noexcept {
  pass_to_action(the_stepping.replaced_trap_action, signo, info, context);
}

}  // namespace errors_internal
