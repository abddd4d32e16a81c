// Placing a stack overflow by stepping the code that overflowed; see
// stepping.h.
#include "faults/linux/stepping.h"

#include <csignal>
#include <cstdint>

#include "faults/linux/classification.h"
#include "faults/linux/context.h"
#include "faults/linux/frames.h"
#include "faults/linux/placement.h"
#include "faults/linux/signal_table.h"
#include "faults/linux/single_step.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TM_ADDRESS_SANITIZER)
#define TM_ADDRESS_SANITIZER 1
#endif
#if defined(TM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace faults_internal {
namespace {

// The instructions an overflow may run on before it gives up: far more than
// a frame runs to its next call, with the constructors it calls.
constexpr long most_steps = 200000;

// The stepping of the one overflow under way. Written by the handled thread
// alone, in its handlers.
struct stepping {
  bool active = false;
  long steps = 0;
  stepped_frames frames;
  // The landing pad the error passes through, for land_past_catches.
  std::uintptr_t landing_pad = 0;
  void (*trap_handler)(int, siginfo_t*, void*) = nullptr;
  struct sigaction replaced_trap_action {};
  sigset_t code_mask{};
};

constinit stepping the_stepping;

// The signals that come from the instruction that runs: blocking them would
// end the process at the fault.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// The address sanitizer marks the red zones of each frame the stepped code
// built; a raise from the alternate stack clears the marks of the stack it
// knows, not those of the frames in the room, which the error leaves from
// here: they are cleared up to the stack's top, as a raise on the stack
// itself would.
void clear_marks_of_stepped_frames([[maybe_unused]] std::uintptr_t sp) noexcept {
#if defined(TM_ADDRESS_SANITIZER)
  constexpr std::uintptr_t red_zone = 128;
  const std::uintptr_t top = installing_stack_limits().top;
  if (sp > red_zone && top > sp) {
    __asan_unpoison_memory_region(reinterpret_cast<void*>(sp - red_zone), top - (sp - red_zone));
  }
#endif
}

}  // namespace

step_outcome begin_overflow_stepping(ucontext_t& context,
                                     void (*trap_handler)(int, siginfo_t*, void*)) noexcept {
  if (!begin_stepping(context)) return step_outcome::cannot_step;
  struct sigaction action {};
  action.sa_sigaction = trap_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  the_stepping = stepping{};
  if (::sigaction(SIGTRAP, &action, &the_stepping.replaced_trap_action) != 0) {
    end_stepping(context);
    return step_outcome::cannot_step;
  }
  the_stepping.active = true;
  the_stepping.trap_handler = trap_handler;
  the_stepping.frames.origin = reinterpret_cast<std::uintptr_t>(faulting_pc(context));
  the_stepping.code_mask = context.uc_sigmask;
  sigfillset(&context.uc_sigmask);
  for (const int signo : fault_signals) sigdelset(&context.uc_sigmask, signo);
  return next_overflow_step(context);
}

// A return leaves the frame for the caller's, right after the call it came
// from; a frame there without an exception table is left at once when the
// frames above list the way out.
step_outcome next_overflow_step(ucontext_t& context) noexcept {
  stepping& s = the_stepping;
  if (++s.steps > most_steps) return step_outcome::give_up;
  const auto pc = reinterpret_cast<std::uintptr_t>(faulting_pc(context));
  const std::uintptr_t sp = faulting_sp(context);
  if (!s.frames.in_searched_frame(pc, sp)) {
    return continue_stepping(context).kind == step_kind::cannot_step ? step_outcome::cannot_step
                                                                     : step_outcome::step_on;
  }
  if (s.frames.entered_caller(pc)) {
    const auto* at = reinterpret_cast<const void*>(pc);
    if (!listing_at(at, at).has_table && way_out_is_listed(at)) return step_outcome::raise_here;
  }
  // A call is looked up before its step is readied, which may move the
  // context away from it.
  if (is_call_next(context)) {
    const step_outcome outcome = outcome_at_call(pc, s.frames.origin, s.landing_pad);
    if (outcome != step_outcome::step_on) return outcome;
  }
  const next_instruction next = continue_stepping(context);
  if (next.kind == step_kind::cannot_step) return step_outcome::cannot_step;
  s.frames.about_to_run(next, sp);
  return step_outcome::step_on;
}

const void* overflow_landing_pad() noexcept {
  return reinterpret_cast<const void*>(the_stepping.landing_pad);
}

bool overflow_stepping_under_way() noexcept {
  return the_stepping.active;
}

bool is_single_step(const siginfo_t& info, ucontext_t& context) noexcept {
  return finish_step(info, context);
}

void end_overflow_stepping(ucontext_t& context) noexcept {
  stepping& s = the_stepping;
  if (!s.active) return;
  s.active = false;
  clear_marks_of_stepped_frames(faulting_sp(context));
  struct sigaction current {};
  if (::sigaction(SIGTRAP, &s.replaced_trap_action, &current) == 0 &&
      current.sa_sigaction != s.trap_handler) {
    ::sigaction(SIGTRAP, &current, nullptr);
  }
  end_stepping(context);
  context.uc_sigmask = s.code_mask;
}

void pass_to_replaced_trap_action(int signo, siginfo_t* info, void* context) noexcept {
  run_action(the_stepping.replaced_trap_action, signo, info, context);
}

}  // namespace faults_internal
