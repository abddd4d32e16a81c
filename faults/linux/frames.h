// Walking the faulting code's calls from the Linux fault handler, with the
// unwinder that carries the error out.
#pragma once

#include <unwind.h>

#include <cstdint>

namespace errors_internal {

// Called with the unwinder's context of each frame; returns false to stop.
using frame_visitor = bool (*)(_Unwind_Context* frame, void* data);

// Calls `visit` for the frame of the faulting function, whose faulting
// instruction is at `pc`, and then for its callers, at most `limit` frames in
// all. Gives false when no frame has the address `pc`. Not async-signal-safe:
// the unwinder may take the dynamic loader's lock, as the raise does.
bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept;

// Whether the fault at `pc` lies inside a call of the memory allocator,
// which may hold the heap's lock: raising the error would then wait for that
// lock forever. Inside means that a frame of the faulting calls starts at one
// of the C library's entries (malloc, free, calloc, realloc, reallocarray,
// aligned_alloc, posix_memalign, memalign, valloc, pvalloc) or at a function
// that one of them jumps to by a tail call, or that a call among them went
// to one of those entries or to an operator new or delete. Not
// async-signal-safe, as above.
bool fault_interrupted_the_allocator(const void* pc) noexcept;

// Whether the exception table of the function that faulted at `pc` hands
// an error raised at `site`, in the same function, to a catch clause or a
// filter of the types it lets through, not to clean-ups alone. Not
// async-signal-safe, as above.
bool exception_table_catches_at(const void* pc, const void* site) noexcept;

// What the exception table of a function says of one instruction: whether
// the function has a table, whether it lists the instruction, and the
// listing's landing pad (the address of the code it runs, past a landing pad
// that only jumps to another) and action (0 for none, and for clean-ups
// alone).
// Two listings with the same function, landing pad and action lie in the
// same try blocks with the same objects to destroy. An instruction the
// table does not list may lie between two of its entries: the landing pad
// and action of the one before, and where the one after starts.
struct call_site_listing {
  std::uintptr_t function = 0;  // where the function starts
  bool has_table = false;
  bool listed = false;
  std::uint64_t landing_pad = 0;
  std::uint64_t action = 0;
  std::uintptr_t entry_start = 0;  // of the entry that lists it
  // The landing pad as the table lists it, where the unwinder would enter
  // it (0 for none), and whether each catch clause of the action names a
  // type (no catch-all, no filter of a function's throw list).
  std::uintptr_t landing_pad_entry = 0;
  bool catches_by_type_alone = false;
  bool between_entries = false;
  std::uint64_t previous_landing_pad = 0;
  std::uint64_t previous_action = 0;
  std::uintptr_t next_entry_start = 0;
};

// The listing of `site`, in the function that faulted (or is stopped) at
// `pc`, by that function's exception table. Not async-signal-safe, as
// above.
call_site_listing listing_at(const void* pc, const void* site) noexcept;

// Whether an error from the overflow at `origin` may pass through the landing
// pad of the catching `call`, in the same function, as through clean-ups
// alone: every catch clause there names a type, so that the pad entered with
// no clause chosen runs the clean-ups and resumes the unwinding; and the
// table puts the origin in no try block with a catch clause (its listing, or
// else the entry before it, has clean-ups alone), so the clauses are of try
// blocks that begin after it. Where the table lists no instruction between
// calls, one try block that begins between the entry before and the origin
// cannot be told from one that begins after it: both are taken to begin
// after it. Async-signal-safe.
bool lands_past_catches(const call_site_listing& origin, const call_site_listing& call) noexcept;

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

}  // namespace errors_internal
