// Capturing the call stack with the unwinder's own walk of the frames.
#include "errors/internal/call_stack.h"

#include <unwind.h>

#include <cstdint>

namespace errors_internal {
namespace {

struct stack_walk {
  const void* first;
  bool started;
  void** out;
  int capacity;
  int count;
};

_Unwind_Reason_Code visit_frame(_Unwind_Context* context, void* data) {
  auto& walk = *static_cast<stack_walk*>(data);
  int before_instruction = 0;
  const std::uintptr_t ip = _Unwind_GetIPInfo(context, &before_instruction);
  if (ip == 0) return _URC_END_OF_STACK;
  if (!walk.started) {
    if (ip != reinterpret_cast<std::uintptr_t>(walk.first)) return _URC_NO_REASON;
    walk.started = true;
  }
  if (walk.count == walk.capacity) return _URC_END_OF_STACK;
  // A faulting instruction's frame has its own address; every other frame
  // has the return address after its call.
  walk.out[walk.count++] = reinterpret_cast<void*>(before_instruction != 0 ? ip : ip - 1);
  return _URC_NO_REASON;
}

}  // namespace

int capture_call_stack(void** out, int capacity, const void* first) noexcept {
  stack_walk walk{first, false, out, capacity, 0};
  if (capacity > 0 && first != nullptr) _Unwind_Backtrace(&visit_frame, &walk);
  return walk.count;
}

}  // namespace errors_internal
