// The Linux part of the fault layer, open to its tests: the table that maps
// each fault signal and si_code onto a fault code, and the helpers the signal
// handler uses to name a fault without faulting again.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/ucontext.h>

#include <cstddef>

#include "errors/fault_handler.h"

namespace errors_internal {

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

// The fault code of a divide error (SIGFPE FPE_INTDIV) at the div or idiv
// instruction whose first `length` bytes are `code`, with the faulting
// code's registers: int_overflow when the divisor is not zero (a quotient
// that does not fit, as INT64_MIN / -1), int_divide_by_zero when it is zero or
// cannot be decoded. Async-signal-safe.
errors::fault_code divide_error_code(const unsigned char* code, std::size_t length,
                                     const gregset_t& registers) noexcept;

// Whether the `length` bytes of code that end right before a return address
// end with a call instruction (direct, or indirect through a register or
// memory), so that the address is a call's return address. `target` is where
// the call went, for a direct call. Async-signal-safe.
bool ends_with_call(const unsigned char* code, std::size_t length, const void* target) noexcept;

// Whether `code`, the first `length` bytes of an x86-64 instruction, is one
// that only the kernel may run (a general-protection fault in user mode).
// Async-signal-safe.
bool is_privileged_instruction(const unsigned char* code, std::size_t length) noexcept;

// Copies up to `length` bytes from `from` to `to`, stopping before the first
// byte the process may not read, and returns how many it copied; never
// faults. Uses copy_by_vm_readv, or copy_through_pipe when that system call is
// not available. Async-signal-safe.
std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept;

// The two ways of read_without_faulting. Each returns the number of bytes
// copied (0 when the first is unreadable), or -1 with errno set when the way
// itself cannot be used. Async-signal-safe.
ssize_t copy_by_vm_readv(void* to, const void* from, std::size_t length) noexcept;
ssize_t copy_through_pipe(void* to, const void* from, std::size_t length) noexcept;

// Sets up the alternate signal stack and installs the handler for every
// signal of signal_table, for the calling thread; keeps the actions and the
// alternate stack they replace. Not async-signal-safe.
void install_signal_handlers();

// Puts back the actions and the alternate stack install_signal_handlers
// replaced. Not async-signal-safe.
void restore_signal_handlers();

}  // namespace errors_internal
