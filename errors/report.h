// The unhandled-error path: shutdown, the one-line report, exit status 1.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace errors {

// Runs prog_final, writes the report of `e` to standard error and ends the
// process with status 1. An error raised by prog_final takes the same path
// and is the one reported. The no-error value is reported as the
// constraint_error the queries raise for it.
//
// The path runs once. An error that leaves prog_final (a clean-up that
// faults, say) takes its place. From the report on, whatever enters the path
// again (a fault, or std::terminate) ends the process at once through
// end_at_once with the error being reported; so does a fault while a fault is
// being raised (see the fault handlers). Neither ever recurses.
[[noreturn]] void last_chance_handler(const raised_error& e) noexcept;

// Whether some thread entered the unhandled-error path, which ends the
// process. A normal end of the run that meets it waits in
// wait_for_unhandled_end for that thread to end the process, so that the
// run ends with the report and status 1 rather than with its own status.
bool unhandled_end_under_way() noexcept;
[[noreturn]] void wait_for_unhandled_end() noexcept;

// The error the unhandled-error path is reporting, or null before its report
// begins (while prog_final runs, a fault is an error like any other).
// Async-signal-safe.
const raised_error* error_being_reported() noexcept;

// Writes the report of `e` (nothing for the no-error value) straight to
// descriptor 2 with one write(), CR left out, and ends the process at once with
// status 1: no shutdown, no exit handlers, no stream flushing. The way out
// when the normal path cannot be trusted. Async-signal-safe.
[[noreturn]] void end_at_once(const raised_error& e) noexcept;

// The report of `e` in one of its three forms, into `out` of `capacity`
// bytes; returns its length. Async-signal-safe.
int format_report(const raised_error& e, char* out, int capacity) noexcept;

// The shutdown step of that path: runs prog_final and gives the error the
// report names, `e` or the error that prog_final raised instead.
raised_error shut_down_for(const raised_error& e) noexcept;

// Ends the process through the stream library's normal exit with status 1,
// after calling the exit hook.
[[noreturn]] void unhandled_terminate() noexcept;

// Called by unhandled_terminate right before the exit, once the report is
// written; null (nothing) by default. The fault handler sets it, to end the
// process at once with status 1 on a fault in the exit handlers or in the
// flushing of the streams. Async-signal-safe.
using exit_hook = void (*)() noexcept;
void set_exit_hook(exit_hook hook) noexcept;

// Writes `text` to the stream library's standard error, skipping CR, in one
// write of the stream for each 4096 bytes (a whole report), so that an
// unbuffered standard error takes it in one system call, which another
// writer on a pipe cannot cut into; write failures are ignored.
void to_stderr(std::string_view text) noexcept;

// Writes the report of `e` (one of its three forms) through to_stderr; the
// no-error value as the constraint_error the queries raise for it.
void write_report(const raised_error& e) noexcept;

}  // namespace errors
