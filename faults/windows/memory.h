// Memory as the Windows part of the fault layer sees it, open to its tests:
// the stack's guard page after a stack overflow. Its read_without_faulting
// (faults/internal/memory.h) asks the memory manager about each region
// instead of touching it, and stops at a guard page too.
#pragma once

#include <windows.h>

#include <cstddef>

#include "faults/fault_handler.h"
#include "faults/internal/memory.h"

namespace faults_internal {

// The room the handled thread keeps on its stack for the handler and the
// raise after a stack overflow.
inline constexpr ULONG stack_guarantee = 64 * 1024;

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

}  // namespace faults_internal
