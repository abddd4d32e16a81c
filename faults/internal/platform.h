// The one entry into the platform part of the fault layer
// (linux/handler.cpp or windows/handler.cpp).
#pragma once

namespace errors_internal {

// Installs the platform's fault handler for the calling thread, the program's
// one thread. Called once, by install_SEH_handler. Not async-signal-safe.
void install_platform_fault_handler();

// Puts back the handlers and the alternate stack (or the filter) that the
// install replaced. Called once, by remove_SEH_handler. Not
// async-signal-safe.
void remove_platform_fault_handler();

}  // namespace errors_internal
