// The alternate signal stack the Linux fault handler runs on, so that a stack
// overflow can be handled too.
#pragma once

#include <cstdint>

namespace faults_internal {

// Sets up the alternate stack for the calling thread, keeping the one it
// replaces. On failure the handler runs on the faulting stack, and a stack
// overflow kills the process as it would without it. Not async-signal-safe.
void set_up_alternate_stack();

// Puts back the alternate stack set_up_alternate_stack replaced and frees its
// own. Fails, leaving the stack in place, while the handler's error is still
// running on it (the unhandled-error path after std::terminate). Not
// async-signal-safe.
void remove_alternate_stack();

// Whether the stack pointer `sp` lies on the alternate stack.
// Async-signal-safe.
bool is_on_alternate_stack(std::uintptr_t sp) noexcept;

}  // namespace faults_internal
