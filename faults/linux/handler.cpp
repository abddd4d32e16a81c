// The fault handler on Linux: faults arrive as signals, and the handler
// raises the mapped error from the faulting code.
//
// The handler runs on an alternate signal stack, so that a stack overflow can
// be handled too, for the signals of the signal table. It names the fault
// (fault_code_in_context), and raises the error with raise_from_fault. It never
// returns to the faulting code.
//
// Only synchronous faults of the thread that installed the handler become
// errors; see SEH_error_handler for the others, for re-entry and for the
// faults that end the run at once.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "faults/internal/platform.h"
#include "faults/internal/raise.h"
#include "faults/linux/alternate_stack.h"
#include "faults/linux/classification.h"
#include "faults/linux/context.h"
#include "faults/linux/overflow_stepping.h"
#include "faults/linux/signal_table.h"
#include "faults/linux/stack_room.h"
#include "faults/linux/stack_walk.h"

namespace errors_internal {
namespace {

// The thread whose faults become errors, by its thread id, and by its
// pthread_t, which a child process's one thread keeps from the thread that
// forked it.
constinit pid_t installing_thread = 0;
constinit pthread_t installing_pthread{};

pid_t current_thread_id() noexcept {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether the calling thread is the installing thread. In a child process,
// the thread that forked is the child's one thread, with a thread id of its
// own and the pthread_t of the thread that forked: it stays the installing
// thread when it was. Told at the fault, so that a fork needs no handler of
// its own. Async-signal-safe.
bool is_installing_thread() noexcept {
  if (installing_thread == 0) return false;
  const pid_t thread = current_thread_id();
  if (thread == installing_thread) return true;
  if (::pthread_equal(::pthread_self(), installing_pthread) == 0) return false;
  installing_thread = thread;
  return true;
}

// Ends the raise when the error leaves the frame that holds it.
struct raise_in_this_frame {
  raise_in_this_frame() = default;
  raise_in_this_frame(const raise_in_this_frame&) = delete;
  raise_in_this_frame& operator=(const raise_in_this_frame&) = delete;
  ~raise_in_this_frame() { end_raise(); }
};

// Raises `error` as if the faulting instruction had raised it, by throwing
// straight out of the signal handler. This is the one step that turns a fault
// into an error.
//
// Why this works: the signal is synchronous, delivered on this thread at the
// faulting instruction, and the frame the kernel builds for the handler is
// known to the unwinder as a signal frame (glibc's signal return trampoline
// carries its unwind information), so the C++ unwinder steps from the handler
// into the faulting function at the faulting instruction itself and goes on
// from there as from any raise: catch clauses take the error and destructors
// run. Code built with -fnon-call-exceptions has exception-table entries for
// the instructions the compiler knows may trap; where it has none, see
// install_SEH_handler's way of last resort. Returning from the handler into a
// function that raises would avoid throwing here, but after a stack overflow
// the faulting stack has no room for that function.
//
// The signal return that the throw skips would have restored the interrupted
// code's signal mask; that is done here, so the signal is not left blocked.
// The alternate stack needs nothing: the kernel takes it as free again once
// the stack pointer has left it.
//
// Not async-signal-safe: the throw allocates the exception and the unwinder
// may take the dynamic loader's lock. That is sound because the interrupted
// code is the faulting code, not an arbitrary point, and handle_fault never
// gets here from inside the memory allocator, whose lock the allocation of
// the exception could wait for forever. The loader's lock is one a thread
// may take again.
//
// The raise is under way until the error leaves this frame, on its way to a
// handler that the unwinder has found: from then on a fault on the
// alternate stack is no fault during the raise (it may be one in a signal
// handler of the program's own that runs there), and nothing is in flight.
[[noreturn]] void raise_from_fault(const errors::fault_error& error, const ucontext_t& context,
                                   bool stack_overflow) {
  restore_floating_point_control(context);
  ::pthread_sigmask(SIG_SETMASK, &context.uc_sigmask, nullptr);
  const raise_in_this_frame raise;
  if (stack_overflow) raise_stack_overflow(error, faulting_pc(context));
  errors::raise_from_signal_handler(*error.kind, error.message, faulting_pc(context));
}

// Whether a stack overflow is raised from where it happened, with each
// object that exists destroyed once. A function's exception table is the
// compiler's word on the instructions it takes for ones that may raise; on
// the others its call sites say nothing. A call, which faults as it pushes
// its return address in the caller's complete frame, and an access through
// a pointer (into an allocation that jumped past the limit, say), which the
// compiler lists with the clean-ups of the objects that exist there, raise
// from where they are; so does a fault in a function without an exception
// table, which has no objects to destroy.
bool overflow_raised_where_it_happened(const ucontext_t& context) noexcept {
  const void* pc = faulting_pc(context);
  return !has_exception_table(pc) || is_call_at_fault(context) ||
         (!is_frame_access_at_fault(context) && exception_table_lists(pc));
}

// Places a stack overflow that is not raised where it happened, where the
// code cannot be stepped to its next listed call (overflow_stepping.h):
// - an access of the function's own frame (a push, a store into the frame,
//   the probe of a large allocation), which the compiler takes for one that
//   cannot trap, raises from the next call in the function, whose listing
//   tells the objects that exist there, when the unwind tables give the
//   frame the same rules there (its address, and where it keeps each of the
//   caller's registers): the frame is complete, and its listing runs
//   clean-ups alone (a catch clause there, inside a try block that the
//   fault may precede, would take an error that is not its own);
// - otherwise the frame is still being built (the prologue's push or store),
//   its objects do not exist yet, and the error leaves it from the caller's
//   call.
void place_stack_overflow(ucontext_t& context) noexcept {
  if (overflow_raised_where_it_happened(context)) return;
  const void* pc = faulting_pc(context);
  const void* call = next_call_in_function(pc);
  if (call != nullptr && same_frame_at(pc, call) && !exception_table_catches_at(pc, call)) {
    set_faulting_pc(context, call);
    return;
  }
  leave_frame_under_construction(context);
}

// Ends the stepping of an overflow and raises its error from where `outcome`
// places it.
[[noreturn]] void raise_stepped_overflow(step_outcome outcome, ucontext_t& context) {
  const errors::fault_error error = overflow_being_stepped();
  end_overflow_stepping(context);
  if (outcome == step_outcome::leave_frame) {
    leave_frame_under_construction(context);
  } else if (outcome == step_outcome::give_up) {
    place_stack_overflow(context);
  }
  raise_from_fault(error, context, true);
}

void step_trap_handler(int signo, siginfo_t* info, void* context);

// Opens the room of a stack overflow and places the error: where it
// happened, at the call the stepping reaches (the code runs on, and the trap
// handler raises it there), or without stepping.
void handle_stack_overflow(const errors::fault_error& error, const siginfo_t& info,
                           ucontext_t& context) {
  open_stack_room(faulting_sp(context), reinterpret_cast<std::uintptr_t>(info.si_addr));
  if (!overflow_raised_where_it_happened(context)) {
    const step_outcome outcome = begin_overflow_stepping(context, error, &step_trap_handler);
    if (outcome == step_outcome::step_on) {
      end_raise();
      return;
    }
    if (overflow_stepping_under_way()) raise_stepped_overflow(outcome, context);
    place_stack_overflow(context);
  }
  raise_from_fault(error, context, true);
}

// Names the fault and raises its error; see SEH_error_handler. Not
// async-signal-safe, for the reasons given at raise_from_fault.
[[gnu::noinline]] void handle_fault(int signo, siginfo_t& info, ucontext_t& context) {
  if (!is_synchronous_fault(info) || !is_installing_thread()) {
    pass_to_previous_action(signo, &info, &context);
    return;
  }
  end_if_no_error_can_be_raised(raise_under_way() && is_on_alternate_stack(faulting_sp(context)));
  // A fault of the code being stepped after an overflow (on the stepping's
  // page, it stands at the instruction that ran there) is a fault like any
  // other: the overflow is left unraised.
  if (overflow_stepping_under_way()) end_overflow_stepping(context);
  // Until the fault is named, a fault while naming it has no error to report.
  begin_raise({nullptr, nullptr});
  const errors::fault_code code = fault_code_in_context(signo, info, context);
  const errors::fault_error error = errors::error_for_fault(code, info.si_addr);
  begin_raise(error);
  if (fault_interrupted_the_allocator(faulting_pc(context))) end_with(error);
  place_for_unwinding(signo, info, context);
  if (code == errors::fault_code::stack_overflow) {
    handle_stack_overflow(error, info, context);
    return;
  }
  raise_from_fault(error, context, false);
}

// A trap of the stepping of an overflow: the next step, or the raise.
[[gnu::noinline]] void handle_step_trap(int signo, siginfo_t& info, ucontext_t& context) {
  end_if_no_error_can_be_raised(raise_under_way() && is_on_alternate_stack(faulting_sp(context)));
  step_outcome next = step_outcome::step_on;
  begin_raise(overflow_being_stepped());
  if (!is_overflow_step(info, context, next)) {
    end_raise();
    pass_to_replaced_trap_action(signo, &info, &context);
    return;
  }
  if (next != step_outcome::step_on) raise_stepped_overflow(next, context);
  end_raise();
}

// The action of SIGTRAP while an overflow is stepped. Like SEH_error_handler,
// it has no locals of its own.
void step_trap_handler(int signo, siginfo_t* info, void* context) {
  clear_alignment_check();
  handle_step_trap(signo, *info, *static_cast<ucontext_t*>(context));
}

// The handler of every fault signal. It never returns to a faulting
// instruction: it raises the fault's error from there. Before anything else
// it clears the alignment check flag (the faulting code may have set it, that
// is how it met BUS_ADRALN, and the unwinder and the C++ runtime make
// misaligned accesses), so it has no locals of its own: a sanitizer build
// would set up their frame with misaligned stores to its shadow memory. Not
// async-signal-safe, for the reasons given at raise_from_fault.
//
// Re-entry: the handler runs with no signal blocked, so that a fault inside
// it, or inside the unwinder that carries its error out (both on the
// alternate stack), arrives here again and is recognised by the stack it
// interrupted while a raise is under way. A fault in a signal handler of the
// program's own, which may run on the same alternate stack, comes while no
// raise is under way: it is a fault like any other. Such a fault, and a fault while the
// unhandled-error path writes its report, ends the process at once with status 1 through
// end_at_once, with the report of the error being raised or reported; a fault
// while that path exits, with status 1 alone. So does a fault inside the
// memory allocator, with its own report: raising it would need the heap. A
// fault of another thread, and a signal sent by a process or thread, go to
// the action the handler replaced.
void SEH_error_handler(int signo, siginfo_t* info, void* context) {
  clear_alignment_check();
  handle_fault(signo, *info, *static_cast<ucontext_t*>(context));
}

}  // namespace

void rearm_after_stack_overflow() noexcept {
  close_stack_room();
}

void install_platform_fault_handler() {
  reset_floating_point_control();
  installing_thread = current_thread_id();
  installing_pthread = ::pthread_self();
  set_up_alternate_stack();
  find_stack_limits();
  replace_signal_actions(&SEH_error_handler);
}

void remove_platform_fault_handler() {
  restore_signal_actions();
  remove_alternate_stack();
  remove_stack_room();
  installing_thread = 0;
}

}  // namespace errors_internal
