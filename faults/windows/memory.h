// The Windows part of the fault layer, open to its tests: the stack's guard
// page after a stack overflow, and the reading of a divide instruction.
#pragma once

#include <windows.h>

#include <cstddef>

#include "faults/fault_handler.h"

namespace errors_internal {

// The room the handled thread keeps on its stack for the handler and the
// raise after a stack overflow.
inline constexpr ULONG kStackGuarantee = 64 * 1024;

// Puts a guard page back on the calling thread's stack. The system reports a
// stack overflow once, when the stack's guard page is touched with no room
// left to move it down, and turns that page into plain stack; without a new
// guard page the next overflow ends the process without a word. The page goes
// where touching it leaves the thread's stack guarantee of room below it, and
// that room is committed. Does nothing and returns false when the stack has
// not grown down to that place (its own guard page is still above it), or
// when the caller's own frame lies too close above it, as while the overflow
// is still being handled.
bool restore_stack_guard() noexcept;

// Copies up to `length` bytes from `from` to `to`, stopping before the first
// byte the process may not read (or that is a guard page), and returns how
// many it copied; never faults.
std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept;

// The fault code of a divide error reported as `reported` at the div or idiv
// instruction whose first `length` bytes are `code`, with the faulting code's
// registers in `context`: int_overflow when the divisor is not zero (a
// quotient that does not fit, as INT_MIN / -1), int_divide_by_zero when it is
// zero, and `reported` when the instruction is no divide or its divisor
// cannot be read.
errors::fault_code divide_error_code(const unsigned char* code, std::size_t length,
                                     const CONTEXT& context, errors::fault_code reported) noexcept;

}  // namespace errors_internal
