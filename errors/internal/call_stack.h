// Capturing the call stack of a raise, for the errors and the fault handlers
// of every platform.
#pragma once

namespace errors_internal {

// Captures up to `capacity` code addresses of the calls active on this
// thread into `out`, innermost first, and returns how many. The walk starts at
// the frame whose address is `first`, a return address or a faulting
// instruction, and leaves out every frame inside it (those of the raising
// machinery). A return address is recorded as the address before it, which
// lies in the call instruction and so in the calling function; a faulting
// instruction as itself. Gives 0 when no frame has the address `first`.
int capture_call_stack(void** out, int capacity, const void* first) noexcept;

}  // namespace errors_internal
