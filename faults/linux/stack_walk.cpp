// Walking the faulting code's calls from the fault handler.
#include "faults/linux/stack_walk.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "faults/internal/calls.h"

namespace errors_internal {
namespace {

struct walk {
  std::uintptr_t pc;
  int left;
  frame_visitor visit;
  void* data;
  bool found;
};

// Skips the handler's own frames and the signal frame up to the faulting
// function's, whose address is the faulting instruction itself.
_Unwind_Reason_Code visit_frame(_Unwind_Context* frame, void* data) {
  auto& w = *static_cast<walk*>(data);
  if (!w.found) {
    int before_instruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(frame, &before_instruction);
    if (ip == 0) return _URC_END_OF_STACK;
    if (before_instruction == 0 || ip != w.pc) return _URC_NO_REASON;
    w.found = true;
  }
  if (w.left-- == 0 || !w.visit(frame, w.data)) return _URC_END_OF_STACK;
  return _URC_NO_REASON;
}

// How many frames of the faulting code may lie between the fault and the
// allocator's entry: its own calls, a sanitizer's interception of it.
constexpr int kAllocatorDepth = 32;

using entry = std::uintptr_t;

template <typename Function>
entry entry_of(Function* function) {
  return reinterpret_cast<entry>(function);
}

// The allocator's public entries: the C library's, and the C++ runtime's
// operator new and delete of every form. Taken as the program links them:
// a preloaded allocator's entries are the ones found.
struct allocator_entries {
  entry c[10];
  entry cxx[20];
};

const allocator_entries& entries() noexcept {
  using std::align_val_t, std::nothrow_t, std::size_t;
  static const allocator_entries all = {
      {
          entry_of(&std::malloc),
          entry_of(&std::free),
          entry_of(&std::calloc),
          entry_of(&std::realloc),
          entry_of(&::reallocarray),
          entry_of(&std::aligned_alloc),
          entry_of(&::posix_memalign),
          entry_of(&::memalign),
          entry_of(&::valloc),
          entry_of(&::pvalloc),
      },
      {
          entry_of(static_cast<void* (*)(size_t)>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t)>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, align_val_t)>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t, align_val_t)>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(
              &::operator new)),
          entry_of(static_cast<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(
              &::operator new[])),
          entry_of(static_cast<void (*)(void*) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, size_t) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, size_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, align_val_t) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, align_val_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete)),
          entry_of(
              static_cast<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(
              &::operator delete)),
          entry_of(static_cast<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(
              &::operator delete[])),
      },
  };
  return all;
}

template <std::size_t N>
bool is_one_of(entry e, const entry (&set)[N]) {
  for (const entry s : set) {
    if (e == s) return true;
  }
  return false;
}

// Where the C library's entries jump when they leave their frame for a
// worker by a tail call (memalign, valloc and pvalloc do, for instance):
// found once, on the first need, by reading each entry's code up to where
// the unwind tables say its function ends.
struct tail_call_targets {
  static constexpr int kCapacity = 64;
  entry targets[kCapacity];
  int count = 0;
};

void note_target(std::uintptr_t target, void* data) {
  auto& found = *static_cast<tail_call_targets*>(data);
  for (int i = 0; i < found.count; ++i) {
    if (found.targets[i] == target) return;
  }
  if (found.count < tail_call_targets::kCapacity) found.targets[found.count++] = target;
}

// Where the function that holds the code at `at` starts, by the unwind
// tables; 0 for code they do not cover. (The unwinder's lookup takes its
// address for a return address, and looks at the byte before it.)
entry function_holding(entry at) {
  return reinterpret_cast<entry>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(at + 1)));
}

// The end of the function that starts at `start`: the first place, in
// steps of 4 bytes, that the unwind tables give to no function or to
// another.
entry function_end(entry start) {
  constexpr entry kStep = 4;
  constexpr entry kLongest = 64 * 1024;
  entry at = start + kStep;
  while (at < start + kLongest && function_holding(at) == start) at += kStep;
  return at;
}

const tail_call_targets& targets_of_the_entries() noexcept {
  static const tail_call_targets all = [] {
    tail_call_targets found;
    for (const entry e : entries().c) {
      // A function of its own, not a linkage stub or code the unwind tables
      // do not cover.
      if (function_holding(e) != e) continue;
      for_each_jump_out(e, function_end(e), &note_target, &found);
    }
    return found;
  }();
  return all;
}

bool is_tail_call_target(entry start) {
  const tail_call_targets& all = targets_of_the_entries();
  for (int i = 0; i < all.count; ++i) {
    if (all.targets[i] == start) return true;
  }
  return false;
}

// The search of the faulting calls for the allocator.
struct allocator_search {
  bool inside = false;
  bool first = true;
  entry callee = 0;  // where the frame below the one visited starts
};

// A frame is the allocator's when it starts at one of the C library's
// entries, or at a worker that one of them jumps to by a tail call, leaving
// no frame of its own. The call that entered an entry names it too: the call
// in the frame above, whose target the code before the return address gives
// (when the instruction names it). An operator new or delete counts there
// unless the frame below is its own (a replacement of the program's own that
// faulted in its own code).
bool is_allocator_frame(_Unwind_Context* frame, void* data) {
  auto& search = *static_cast<allocator_search*>(data);
  const allocator_entries& all = entries();
  const auto start = static_cast<entry>(_Unwind_GetRegionStart(frame));
  if (start != 0 && (is_one_of(start, all.c) || is_tail_call_target(start))) search.inside = true;
  if (!search.first && !search.inside) {
    const entry target = call_target_before(static_cast<entry>(_Unwind_GetIP(frame)));
    search.inside = target != 0 && (is_one_of(target, all.c) ||
                                    (is_one_of(target, all.cxx) && target != search.callee));
  }
  search.first = false;
  search.callee = start;
  return !search.inside;
}
}  // namespace

bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept {
  walk w{reinterpret_cast<std::uintptr_t>(pc), limit, visit, data, false};
  _Unwind_Backtrace(&visit_frame, &w);
  return w.found;
}

bool fault_interrupted_the_allocator(const void* pc) noexcept {
  allocator_search search;
  walk_faulting_calls(pc, kAllocatorDepth, &is_allocator_frame, &search);
  return search.inside;
}

}  // namespace errors_internal
