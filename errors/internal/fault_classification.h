// Naming a fault on Linux: its signal, its si_code and its context give the
// fault code, and the fault table the error; a page fault in the stack's
// growth region is a stack overflow.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include "errors/fault_handler.h"

namespace errors_internal {

// Notes where the calling thread's stack may grow. Not async-signal-safe.
void find_stack_growth_region();

// The error of the fault that signal `signo` reports with `info` in
// `context`. Async-signal-safe.
errors::fault_error error_in_context(int signo, const siginfo_t& info,
                                     const ucontext_t& context) noexcept;

}  // namespace errors_internal
