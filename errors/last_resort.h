// The ways of last resort of the unhandled-error path: for an error that the
// compilers' exception tables let reach std::terminate, for a raise that finds
// no memory for its exception, and for a fault while that path exits. The
// fault handler installs them with itself (faults/fault_handler.h).
#pragma once

namespace errors {

// Makes std::terminate send a raised error (or a raise that found no memory
// for its exception) to the unhandled-error path, makes operator new's
// failure a throw that path can tell, and sets the path's exit hook. Keeps
// what it replaced. Not async-signal-safe.
void install_last_resort_handlers();

// Puts back what install_last_resort_handlers replaced. Not
// async-signal-safe.
void remove_last_resort_handlers();

// Whether the unhandled-error path has written its report and is exiting: a
// fault then ends the process at once with status 1, writing nothing more.
// Async-signal-safe.
bool unhandled_exit_under_way() noexcept;

}  // namespace errors
