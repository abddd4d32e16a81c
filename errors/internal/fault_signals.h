// The Linux part of the fault layer, open to its tests: the table that maps
// each fault signal and si_code onto a fault code, and the helpers the signal
// handler uses to name a fault without faulting again.
#pragma once

#include <signal.h>
#include <sys/types.h>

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

// The error that signal `signo` with `si_code` raises; `address` is the
// signal's si_addr, `pc` as above. Async-signal-safe.
errors::fault_error error_for_signal(int signo, int si_code, const void* address,
                                     const void* pc) noexcept;

// Whether `info` reports a fault of this process: a signal the kernel sent
// (si_code > 0), or one the process sent itself with raise() or kill(). Only
// those arrive at a known instruction of this thread; a signal sent by another
// process may interrupt anything. Async-signal-safe.
bool is_fault_of_this_process(const siginfo_t& info) noexcept;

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
// signal of signal_table. Not async-signal-safe.
void install_signal_handlers();

}  // namespace errors_internal
