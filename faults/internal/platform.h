// The one entry into the platform part of the fault layer
// (linux/handler.cpp or windows/handler.cpp).
#pragma once

namespace faults_internal {

// Installs the platform's fault handler for the calling thread, the program's
// one thread. Called once, by install_SEH_handler. Not async-signal-safe.
void install_platform_fault_handler();

// Puts back the handlers and the alternate stack (or the filter) that the
// install replaced. Called once, by remove_SEH_handler. Not
// async-signal-safe.
void remove_platform_fault_handler();

// Called as each copy of the error of a stack overflow is destroyed: gives
// back the room the overflow's unwinding ran in and puts back the guard that
// the overflow used up, so that the next overflow is met the same way, when
// the calling code runs far enough above the guard's place; otherwise does
// nothing, and a later destruction does it.
void rearm_after_stack_overflow() noexcept;

}  // namespace faults_internal
