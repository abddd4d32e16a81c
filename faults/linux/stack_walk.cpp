// Walking the faulting code's calls from the fault handler.
#include <cstdint>
#include <cstdlib>

#include "faults/linux/stack_walk.h"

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

bool is_allocator_entry(_Unwind_Context* frame, void* data) {
  const auto start = static_cast<std::uintptr_t>(_Unwind_GetRegionStart(frame));
  using entry = std::uintptr_t;
  const entry entries[] = {
      reinterpret_cast<entry>(&std::malloc),        reinterpret_cast<entry>(&std::free),
      reinterpret_cast<entry>(&std::calloc),        reinterpret_cast<entry>(&std::realloc),
      reinterpret_cast<entry>(&std::aligned_alloc),
  };
  for (const entry e : entries) {
    if (start == e) {
      *static_cast<bool*>(data) = true;
      return false;
    }
  }
  return true;
}

}  // namespace

bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept {
  walk w{reinterpret_cast<std::uintptr_t>(pc), limit, visit, data, false};
  _Unwind_Backtrace(&visit_frame, &w);
  return w.found;
}

bool fault_interrupted_the_allocator(const void* pc) noexcept {
  bool inside = false;
  walk_faulting_calls(pc, kAllocatorDepth, &is_allocator_entry, &inside);
  return inside;
}

}  // namespace errors_internal
