// The calling thread's stack as a stack overflow leaves it, for the tests of
// the guard page that goes back after one.
#pragma once

#include <windows.h>

#include <cstdint>

namespace test_support {

inline MEMORY_BASIC_INFORMATION region_at(std::uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  ::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info);
  return info;
}

// Commits the calling thread's stack down to its last page, with no guard
// page left, as an overflow leaves it. Returns the stack's lowest address.
inline std::uintptr_t use_up_stack_guard() {
  constexpr std::uintptr_t page_size = 4096;
  char marker = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&marker);
  const auto stack_base = reinterpret_cast<std::uintptr_t>(region_at(here).AllocationBase);
  ::VirtualAlloc(reinterpret_cast<void*>(stack_base + page_size),
                 (here & ~(page_size - 1)) - stack_base - page_size, MEM_COMMIT, PAGE_READWRITE);
  return stack_base;
}

}  // namespace test_support
