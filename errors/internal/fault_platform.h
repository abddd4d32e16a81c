// The one entry into the platform part of the fault layer
// (fault_handler_linux.cpp or fault_handler_windows.cpp).
#pragma once

namespace errors_internal {

// Installs the platform's fault handler for the calling thread, the program's
// one thread. Called once, by install_SEH_handler. Not async-signal-safe.
void install_platform_fault_handler();

// Puts back the handlers and the alternate stack (or the filter) that the
// install replaced. Called once, by remove_SEH_handler. Not
// async-signal-safe.
void remove_platform_fault_handler();

// Whether the unhandled-error path has written its report and is exiting: a
// fault then ends the process at once with status 1, writing nothing more.
// Async-signal-safe.
bool unhandled_exit_under_way() noexcept;

}  // namespace errors_internal
