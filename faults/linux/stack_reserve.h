// The room the unwinding of a stack overflow runs in, on Linux: a reserve
// carved out of the installing thread's own stack, at the bottom of its
// reach, below a guard page.
//
// The stack grows on demand down to the lowest address its size limit lets
// it reach. The install puts an inaccessible guard page the reserve's size
// above that address (the kernel lets a stack grow right up to such a page).
// A stack overflow then meets the guard first. Its handling takes the guard
// away, so that the stack may grow on into the reserve, where the
// destructors of the frames at the overflow run as the error leaves them.
// A frame whose stack pointer jumped past the guard and the reserve (a large
// variable-length array or alloca) gets room of its own mapped at that
// stack pointer, since its destructors run there. Once the error is
// destroyed, the room goes and the guard comes back: the stack's limit and
// the other mappings are as they were, and the next overflow is met the same
// way, whatever the hard limit. Nothing here changes the process's limits.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace errors_internal {

// Sets up the reserve and its guard for a stack whose top (the stack pointer
// at install) is `top` and whose size limit is `limit`. Without a limit, or
// where the guard's place is taken, there is none. Not async-signal-safe.
void set_up_stack_reserve(std::uintptr_t top, rlim_t limit);

// Takes the guard away, and maps room at `sp`, the faulting stack pointer,
// when it lies past the reserve. Async-signal-safe.
void open_stack_reserve(std::uintptr_t sp) noexcept;

// Unmaps the room and puts the guard back, once the error of the overflow is
// destroyed, when the calling code runs far enough above the guard; otherwise
// does nothing. Async-signal-safe.
void close_stack_reserve() noexcept;

// Puts back the mappings the reserve changed, at the removal of the handler.
// Not async-signal-safe.
void remove_stack_reserve();

}  // namespace errors_internal
