// Naming a fault on Linux: its signal, its si_code and its context give the
// fault code, and the fault table the error; a page fault where the stack
// grows is a stack overflow.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "faults/fault_handler.h"

namespace faults_internal {

// Where the installing thread's stack lies: its top (the stack pointer at
// installation, above which the stack is in use and mapped) and the lowest
// address its growth may reach (0 when the stack has no size limit).
struct stack_limits {
  std::uintptr_t top = 0;
  std::uintptr_t floor = 0;
};

// Notes the calling thread's stack limits, from its stack pointer and the
// stack size limit (which bounds the process's first thread alone: at a
// fault of another thread, its stack has no floor). Reads no file. Not
// async-signal-safe.
void find_stack_limits();

// The installing thread's stack limits, as find_stack_limits noted them.
// Async-signal-safe.
const stack_limits& installing_stack_limits() noexcept;

// Whether a data access at `address` that found no page it may touch, by
// code whose stack pointer is `sp`, overflowed the stack of `limits`: the
// address lies below the stack's top and above its floor, no further below
// the stack pointer than a frame's stores reach ahead of it. A frame larger
// than a page, built without probing, first touches a page above the stack
// pointer; the address may lie anywhere above it. Async-signal-safe.
bool is_stack_overflow(std::uintptr_t address, std::uintptr_t sp,
                       const stack_limits& limits) noexcept;

// The fault code of the fault that signal `signo` reports with `info` in
// `context`: the signal table's, refined by the context, and stack_overflow
// for a data access that overflowed the installing thread's stack.
// Async-signal-safe.
errors::fault_code fault_code_in_context(int signo, const siginfo_t& info,
                                         const ucontext_t& context) noexcept;

}  // namespace faults_internal
