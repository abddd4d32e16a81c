// The signal table: which fault signals the handler takes, what each signal
// and si_code maps to, and the actions the handler replaced.
#include "faults/linux/signal_table.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include "faults/fault_handler.h"
#include "faults/linux/context.h"

namespace faults_internal {

using errors::fault_code;

// What the kernel delivers on x86-64, and why each row maps where it does:
//
// - SIGFPE FPE_INTDIV: the divide error of div and idiv. The processor raises
//   it for a quotient that does not fit as well (INT64_MIN / -1), and the
//   kernel does not tell the two apart: the handler reads the divisor from the
//   instruction and the registers (divide_error_code) and makes a nonzero one
//   the integer overflow. FPE_INTOVF comes from into, which 64-bit code cannot
//   run.
// - SIGFPE FPE_FLT*: only where code has unmasked a floating-point exception
//   (main masks them all). The kernel reports a denormal operand as
//   FPE_FLTUND, so the denormal-operand row is never reached here, and an x87
//   stack fault as FPE_FLTINV: the x87 status word's stack fault flag makes it
//   the stack check. FPE_FLTRES is the inexact
//   result, which the table does not list. FPE_FLTSUB, a subscript out of
//   range, is what the array-bounds row stands for, though x86 never sends it.
// - SIGSEGV SEGV_MAPERR, SEGV_ACCERR, SEGV_PKUERR: a page fault, with si_addr
//   the data address; the access violation rule applies, except in the
//   stack's growth region (just below the stack's lowest page, or further
//   below for a frame larger than a page built without probing), where the
//   fault is the stack overflow row.
// - SIGSEGV SEGV_BNDERR: a failed bounds check (MPX), the array-bounds row.
// - SIGSEGV SI_KERNEL: a general-protection fault, reported with si_addr 0.
//   User code meets it at a privileged instruction (hlt, cli, in, out, ...),
//   and equally at a non-canonical address or a misaligned SSE operand; the
//   instruction at the fault tells which, see is_privileged_instruction.
// - SIGBUS BUS_ADRALN: a misaligned access while code has set the alignment
//   check flag (si_addr 0). BUS_ADRERR and BUS_OBJERR, an access beyond the
//   end of a mapped file, are the in-page error, which the table does not list.
// - SIGILL ILL_ILLOPN and the other ILL_ILL* codes: an undefined instruction
//   (ud2 comes as ILL_ILLOPN), which the table does not list. ILL_PRVOPC and
//   ILL_PRVREG are the privileged instruction; x86 sends SI_KERNEL SIGSEGV
//   for that instead, see above.
// - SIGTRAP TRAP_TRACE: the single-step trap after an instruction run with the
//   trap flag set. int3 arrives as SI_KERNEL and other breakpoints as
//   TRAP_BRKPT: the breakpoint, which the table does not list.
// - Any signal with si_code <= 0 (SI_USER, SI_TKILL, SI_QUEUE, ...) was sent,
//   not raised by a fault, and keeps its default action whatever its row.
constinit const signal_row signal_table[signal_row_count] = {
    {SIGFPE, FPE_INTDIV, fault_code::int_divide_by_zero, false},
    {SIGFPE, FPE_INTOVF, fault_code::int_overflow, false},
    {SIGFPE, FPE_FLTDIV, fault_code::flt_divide_by_zero, false},
    {SIGFPE, FPE_FLTOVF, fault_code::flt_overflow, false},
    {SIGFPE, FPE_FLTUND, fault_code::flt_underflow, false},
    {SIGFPE, FPE_FLTRES, fault_code::flt_inexact_result, false},
    {SIGFPE, FPE_FLTINV, fault_code::flt_invalid_operation, false},
    {SIGFPE, FPE_FLTSUB, fault_code::array_bounds_exceeded, false},
    {SIGSEGV, SEGV_MAPERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_ACCERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_PKUERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_BNDERR, fault_code::array_bounds_exceeded, false},
    {SIGSEGV, SI_KERNEL, fault_code::access_violation, true},
    {SIGBUS, BUS_ADRALN, fault_code::datatype_misalignment, false},
    {SIGBUS, BUS_ADRERR, fault_code::in_page_error, false},
    {SIGBUS, BUS_OBJERR, fault_code::in_page_error, false},
    {SIGILL, ILL_ILLOPC, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLOPN, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLADR, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLTRP, fault_code::illegal_instruction, false},
    {SIGILL, ILL_PRVOPC, fault_code::priv_instruction, false},
    {SIGILL, ILL_PRVREG, fault_code::priv_instruction, false},
    {SIGTRAP, TRAP_TRACE, fault_code::single_step, false},
    {SIGTRAP, TRAP_BRKPT, fault_code::breakpoint, false},
    {SIGTRAP, SI_KERNEL, fault_code::breakpoint, false},
};

namespace {

// A signal the handler takes, and the action its installation replaced.
struct handled_signal {
  int signo;
  struct sigaction previous;
  bool installed;
};

// The signals of signal_table, each once.
constinit handled_signal handled_signals[] = {
    {SIGSEGV, {}, false}, {SIGBUS, {}, false},  {SIGFPE, {}, false},
    {SIGILL, {}, false},  {SIGTRAP, {}, false},
};

// The handler replace_signal_actions installed.
using signal_handler = void (*)(int, siginfo_t*, void*);
constinit signal_handler installed_handler = nullptr;

// Whether `action` is the installed handler.
// (A handler without SA_SIGINFO at the same address would be the same
// function.)
bool is_installed_handler(const struct sigaction& action) noexcept {
  return action.sa_sigaction == installed_handler;
}

const struct sigaction* previous_action(int signo) noexcept {
  for (const handled_signal& s : handled_signals) {
    if (s.signo == signo && s.installed) return &s.previous;
  }
  return nullptr;
}

// The default action: for these signals, the end of the process by the
// signal, sent again to this thread so that it arrives as a signal, not
// a fault to be run again.
void take_default_action(int signo) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signo);
}

}  // namespace

void run_action(const struct sigaction& action, int signo, siginfo_t* info,
                void* context) noexcept {
  if (action.sa_handler == SIG_IGN) return;
  if (action.sa_handler == SIG_DFL) {
    take_default_action(signo);
    return;
  }
  sigset_t mask = action.sa_mask, saved;
  if ((action.sa_flags & SA_NODEFER) == 0) sigaddset(&mask, signo);
  ::pthread_sigmask(SIG_BLOCK, &mask, &saved);
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    action.sa_sigaction(signo, info, context);
  } else {
    action.sa_handler(signo);
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void pass_to_previous_action(int signo, siginfo_t* info, void* context) noexcept {
  const struct sigaction* previous = previous_action(signo);
  if (previous == nullptr || (previous->sa_handler == SIG_IGN && is_synchronous_fault(*info))) {
    take_default_action(signo);
  } else {
    run_action(*previous, signo, info, context);
  }
}

bool is_synchronous_fault(const siginfo_t& info) noexcept {
  return info.si_code > 0;
}

fault_code fault_code_of(int signo, int si_code, const void* pc) noexcept {
  for (const signal_row& row : signal_table) {
    if (row.signo != signo || row.si_code != si_code) continue;
    if (row.privileged_if_decoded && pc != nullptr && is_privileged_instruction_at(pc)) {
      return fault_code::priv_instruction;
    }
    return row.code;
  }
  return fault_code::none;
}

errors::fault_error error_for_signal(int signo, int si_code, const void* address,
                                     const void* pc) noexcept {
  return errors::error_for_fault(fault_code_of(signo, si_code, pc), address);
}

void replace_signal_actions(void (*handler)(int, siginfo_t*, void*)) {
  // Each field set once (sigemptyset writes the mask).
  struct sigaction action;
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  action.sa_restorer = nullptr;
  sigemptyset(&action.sa_mask);
  installed_handler = handler;
  for (handled_signal& s : handled_signals) {
    s.installed = ::sigaction(s.signo, &action, &s.previous) == 0;
  }
}

// An action the program set after the install is its own, and stays: each
// action goes back in one exchange, and one the program set since goes back
// again.
void restore_signal_actions() {
  for (handled_signal& s : handled_signals) {
    if (!s.installed) continue;
    s.installed = false;
    struct sigaction current;  // filled by the exchange
    if (::sigaction(s.signo, &s.previous, &current) == 0 && !is_installed_handler(current)) {
      ::sigaction(s.signo, &current, nullptr);
    }
  }
}

}  // namespace faults_internal
