// The unhandled-error path: shutdown, the one-line report, exit status 1.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace errors {

// Runs prog_final, writes the report of `e` to standard error and ends the
// process with status 1. An error raised by prog_final takes the same path
// and is the one reported.
[[noreturn]] void last_chance_handler(const raised_error& e) noexcept;

// The shutdown step of that path: runs prog_final and gives the error the
// report names, `e` or the error that prog_final raised instead.
raised_error shut_down_for(const raised_error& e) noexcept;

// Ends the process through the stream library's normal exit with status 1.
[[noreturn]] void unhandled_terminate() noexcept;

// Writes `text` to the stream library's standard error, one character at a
// time, skipping CR; write failures are ignored.
void to_stderr(std::string_view text) noexcept;

// Writes the report of `e` (one of its three forms) through to_stderr.
void write_report(const raised_error& e) noexcept;

}  // namespace errors
