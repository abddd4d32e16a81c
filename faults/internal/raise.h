// The portable part of each platform's fault handler: what happens to a
// fault of the handled thread that arrives where no error can be raised from
// it, and the error of the fault being raised, kept for such a fault.
#pragma once

#include "errors/errors.h"
#include "faults/fault_handler.h"

namespace faults_internal {

// Ends the process at once, and never recurses or waits, when a fault of the
// handled thread arrives where no error can be raised from it: while the
// unhandled-error path exits (status 1, nothing written), while it writes its
// report (status 1 with the report of the error being reported), and, when
// `during_raise` says the fault interrupted the raise of an earlier fault's
// error, with the report of that error. Returns otherwise.
// Async-signal-safe.
void end_if_no_error_can_be_raised(bool during_raise) noexcept;

// Notes `error` as the error of the fault being raised from now on: a fault
// during its raise ends the process with its report. A null kind stands for
// a fault not named yet, whose report is empty. Async-signal-safe.
void begin_raise(const errors::fault_error& error) noexcept;

// Notes that the raise of the fault's error is over: the error has left the
// handler for the faulting code, and nothing is in flight. Async-signal-safe.
void end_raise() noexcept;

// Whether a fault's error is being raised: between begin_raise and end_raise.
// Async-signal-safe.
bool raise_under_way() noexcept;

// `error` as a raised error, its message cut to the longest a record holds.
// Async-signal-safe.
errors::raised_error raised_error_of(const errors::fault_error& error) noexcept;

// Raises the error of a stack overflow as raise_from_signal_handler does,
// as an error whose every copy calls rearm_after_stack_overflow once it is
// destroyed. Not async-signal-safe.
[[noreturn]] void raise_stack_overflow(const errors::fault_error& error, const void* faulting_pc);

// Ends the process at once with the report of `error` (errors::end_at_once).
// Async-signal-safe.
[[noreturn]] void end_with(const errors::fault_error& error) noexcept;

}  // namespace faults_internal
