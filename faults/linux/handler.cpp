// The fault handler on Linux: faults arrive as signals, and the handler
// raises the mapped error from the faulting code.
//
// The handler runs on an alternate signal stack, so that a stack overflow can
// be handled too, for the signals of the signal table. It names the fault
// (fault_code_in_context), and raises the error with raise_from_fault. It
// returns to the faulting code only to step a stack overflow on to the place
// its error is raised from (placement.h), or to let an access of that stepped
// code run again in grown room.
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
#include "faults/linux/allocator.h"
#include "faults/linux/alternate_stack.h"
#include "faults/linux/classification.h"
#include "faults/linux/context.h"
#include "faults/linux/placement.h"
#include "faults/linux/signal_table.h"
#include "faults/linux/stack_room.h"
#include "faults/linux/stepping.h"

namespace faults_internal {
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

void step_trap_handler(int signo, siginfo_t* info, void* context);

// Names the fault and raises its error; see SEH_error_handler. Not
// async-signal-safe, for the reasons given at raise_from_fault.
[[gnu::noinline]] void handle_fault(int signo, siginfo_t& info, ucontext_t& context) {
  if (!is_synchronous_fault(info) || !is_installing_thread()) {
    pass_to_previous_action(signo, &info, &context);
    return;
  }
  end_if_no_error_can_be_raised(raise_under_way() && is_on_alternate_stack(faulting_sp(context)));
  // A fault of the code stepped after an overflow: the room grows for an
  // access next to it, and any other fault ends the run with the report.
  if (overflow_stepping_under_way()) {
    if (signo == SIGSEGV &&
        grow_stack_room_to(reinterpret_cast<std::uintptr_t>(info.si_addr), faulting_sp(context))) {
      return;
    }
    end_with(overflow_error());
  }
  // Until the fault is named, a fault while naming it has no error to report.
  begin_raise({nullptr, nullptr});
  const errors::fault_code code = fault_code_in_context(signo, info, context);
  const errors::fault_error error = errors::error_for_fault(code, info.si_addr);
  begin_raise(error);
  if (fault_interrupted_the_allocator(faulting_pc(context))) end_with(error);
  place_for_unwinding(signo, info, context);
  if (code == errors::fault_code::stack_overflow) {
    const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
    open_stack_room(faulting_sp(context), address);
    if (place_stack_overflow(error, context, address, &step_trap_handler)) return;
  }
  raise_from_fault(error, context, code == errors::fault_code::stack_overflow);
}

// Takes a single step of the stepping of an overflow; another SIGTRAP goes
// to the action the stepping replaced.
[[gnu::noinline]] void handle_step(int signo, siginfo_t& info, ucontext_t& context) {
  if (!overflow_stepping_under_way() || !is_single_step(info, context) || !is_installing_thread()) {
    pass_to_replaced_trap_action(signo, &info, &context);
    return;
  }
  if (follow_step(next_overflow_step(context), context)) return;
  raise_from_fault(overflow_error(), context, true);
}

// The handler of every fault signal. It raises the fault's error from the
// faulting instruction, and returns to it only while a stack overflow is
// stepped (see handle_fault). Before anything else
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

// The action of SIGTRAP while an overflow is stepped; like SEH_error_handler,
// it clears the alignment check flag first, and has no locals of its own.
void step_trap_handler(int signo, siginfo_t* info, void* context) {
  clear_alignment_check();
  handle_step(signo, *info, *static_cast<ucontext_t*>(context));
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

}  // namespace faults_internal
