// Walking the faulting code's calls from the Linux fault handler, with the
// unwinder that carries the error out, and each frame's exception table and
// unwind rules as the unwinder finds them (exception_table.h and
// frame_rules.h read them).
#pragma once

#include <sys/ucontext.h>
#include <unwind.h>

#include <cstdint>

#include "faults/linux/exception_table.h"

namespace faults_internal {

// Called with the unwinder's context of each frame; returns false to stop.
using frame_visitor = bool (*)(_Unwind_Context* frame, void* data);

// Calls `visit` for the frame of the faulting function, whose faulting
// instruction is at `pc`, and then for its callers, at most `limit` frames in
// all. Gives false when no frame has the address `pc`. Not async-signal-safe:
// the unwinder may take the dynamic loader's lock, as the raise does.
bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept;

// Where the function that holds the code at `at` starts, by the unwind
// tables; 0 for code they do not cover. Not async-signal-safe, as above.
std::uintptr_t function_holding(std::uintptr_t at) noexcept;

// The end of the function that starts at `start`: the first place, in
// steps of 4 bytes, that the unwind tables give to no function or to
// another. Not async-signal-safe, as above.
std::uintptr_t function_end(std::uintptr_t start) noexcept;

// Whether the exception table of the function that faulted at `pc` hands
// an error raised at `site`, in the same function, to a catch clause or a
// filter of the types it lets through, not to clean-ups alone. Not
// async-signal-safe, as above.
bool exception_table_catches_at(const void* pc, const void* site) noexcept;

// The listing of `site`, in the function that faulted (or is stopped) at
// `pc`, by that function's exception table. Not async-signal-safe, as
// above.
call_site_listing listing_at(const void* pc, const void* site) noexcept;

// Whether an error raised at `pc` in a function without an exception table
// leaves the frames above it up to the first that has one through that
// frame's listing of its call, not into std::terminate (a call that the
// compiler took for one that cannot raise is listed nowhere). Not
// async-signal-safe, as above.
bool way_out_is_listed(const void* pc) noexcept;

// Whether the function that faulted at `pc` has an exception table. Not
// async-signal-safe, as above.
bool has_exception_table(const void* pc) noexcept;

// The first call instruction after `pc` in the function that holds it, up
// to where the unwind tables end that function (next_call_after); null when
// there is none. Not async-signal-safe, as above.
const void* next_call_in_function(const void* pc) noexcept;

// Whether the unwind tables give the frame of the function that holds `pc`
// and `other` the same rules at both: its address computed from the same
// register and offset, and each register the caller's value of which it
// keeps, kept in the same place. The frame is then complete at `pc` as it
// is at `other`. Reads the tables only, never the stack (a frame still being
// built holds no return address where the complete frame's rules look for
// it). False when the tables cannot be read. Not async-signal-safe: the
// lookup may take the dynamic loader's lock, as the raise does.
bool same_frame_at(const void* pc, const void* other) noexcept;

// For a stack overflow in a frame that is still being built: the context
// leaves that frame for the caller's call instruction, with the caller's
// registers, as a call through a bad pointer does. Nothing changes when the
// caller cannot be found. Not async-signal-safe, as above.
void leave_frame_under_construction(ucontext_t& context) noexcept;

}  // namespace faults_internal
