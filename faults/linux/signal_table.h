// The Linux part of the fault layer, open to its tests: the table that maps
// each fault signal and si_code onto a fault code, and the signals the
// handler is installed for.
#pragma once

#include <signal.h>

#include "faults/fault_handler.h"

namespace faults_internal {

// One row of the signal table: a fault signal, one of its si_codes, and the
// fault code it maps to. `privileged_if_decoded` marks the general-protection
// fault, which the kernel reports without saying why: the instruction at the
// fault decides between its code and priv_instruction.
struct signal_row {
  int signo;
  int si_code;
  errors::fault_code code;
  bool privileged_if_decoded;
};

inline constexpr int signal_row_count = 25;
// Every fault signal the handler is installed for appears here; a si_code of
// such a signal that no row lists maps to fault_code::none.
extern const signal_row signal_table[signal_row_count];

// The fault code of signal `signo` with `si_code`; `pc` is the address of the
// faulting instruction, or null when unknown. Async-signal-safe.
errors::fault_code fault_code_of(int signo, int si_code, const void* pc) noexcept;

// The error that signal `signo` with `si_code` raises as far as the two tell;
// `address` is the signal's si_addr, `pc` as above. The handler refines it
// with what only the faulting context tells: the divisor of a divide error,
// the x87 state of an invalid operation, and whether a page fault lies in
// the stack's growth region. Async-signal-safe.
errors::fault_error error_for_signal(int signo, int si_code, const void* address,
                                     const void* pc) noexcept;

// Whether `info` reports a synchronous fault: one the kernel raised at the
// faulting instruction (si_code > 0). A signal sent by a process or a thread
// (kill, raise, pthread_kill, sigqueue: si_code <= 0) may interrupt any
// instruction. Async-signal-safe.
bool is_synchronous_fault(const siginfo_t& info) noexcept;

// Makes `handler` the action of every signal of signal_table, keeping the
// action each replaced in that signal's row of the table of handled signals.
// Not async-signal-safe.
void replace_signal_actions(void (*handler)(int, siginfo_t*, void*));

// Puts back the actions replace_signal_actions replaced, for each signal
// whose action is still the handler it installed: an action the program set
// since stays. Not async-signal-safe.
void restore_signal_actions();

// Hands a signal that is not the installing thread's fault (another
// thread's fault, a signal sent by a process or thread) to the action that
// replace_signal_actions replaced, as if the handler had never been
// installed: a handler of the program's own is called with the same
// arguments, and the default action ends the process by the signal. An
// ignored signal stays ignored, unless it is a fault, which would only fault
// again. Async-signal-safe when the previous handler is.
void pass_to_previous_action(int signo, siginfo_t* info, void* context) noexcept;

// Runs `action` for signal `signo` as the kernel would: an ignored signal is
// dropped, the default action ends the process by the signal, and a handler
// runs with its mask (and the signal itself, unless it asked otherwise)
// blocked. Async-signal-safe when the handler is.
void run_action(const struct sigaction& action, int signo, siginfo_t* info, void* context) noexcept;

}  // namespace faults_internal
