// Memory as the Windows fault layer sees it: reading without faulting, and the
// stack's guard page.
#include "faults/windows/memory.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "faults/fault_handler.h"

namespace faults_internal {
namespace {

bool is_readable_protection(DWORD protect) {
  constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                         PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                         PAGE_EXECUTE_WRITECOPY;
  return (protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 && (protect & readable_protections) != 0;
}

// How many bytes from `address` on the process may read, up to the end of
// its region of pages alike; 0 when it may not read the first.
std::size_t readable_bytes_at(std::uintptr_t address) {
  MEMORY_BASIC_INFORMATION info;
  if (::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) return 0;
  if (info.State != MEM_COMMIT || !is_readable_protection(info.Protect)) return 0;
  return reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize - address;
}

std::uintptr_t page_size() {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  return system.dwPageSize;
}

// Room kept between the caller's frame and a guard page it puts back: what
// the calls that put it back may use below that frame.
constexpr std::uintptr_t guard_margin = 16 * 1024;

}  // namespace

// Asks the memory manager about each region instead of touching it.
std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  std::size_t copied = 0;
  while (copied < length) {
    const std::size_t readable = readable_bytes_at(start + copied);
    if (readable == 0) break;
    const std::size_t n = std::min(length - copied, readable);
    std::memcpy(static_cast<char*>(to) + copied, reinterpret_cast<const void*>(start + copied), n);
    copied += n;
  }
  return copied;
}

// The stack is one reservation whose lowest page is never usable. The
// guard page goes the guarantee above that page; touching it, the system
// finds no room for another guard page below and reports the overflow with
// the guarantee's room to handle it in. Until the stack has grown down to
// that place, the system's own guard page is still on its way there.
bool restore_stack_guard() noexcept {
  MEMORY_BASIC_INFORMATION stack{};
  if (::VirtualQuery(&stack, &stack, sizeof stack) == 0) return false;
  const std::uintptr_t page = page_size();
  ULONG guarantee = 0;  // 0 asks for the thread's guarantee
  if (::SetThreadStackGuarantee(&guarantee) == 0) return false;
  const std::uintptr_t room = std::max<std::uintptr_t>((guarantee + page - 1) / page * page, page);
  const auto lowest_usable = reinterpret_cast<std::uintptr_t>(stack.AllocationBase) + page;
  const std::uintptr_t guard = lowest_usable + room;
  if (reinterpret_cast<std::uintptr_t>(&stack) < guard + page + guard_margin) return false;
  MEMORY_BASIC_INFORMATION place{};
  ::VirtualQuery(reinterpret_cast<const void*>(guard), &place, sizeof place);
  if (place.State != MEM_COMMIT) return false;  // the stack's own guard page lies above
  DWORD previous;
  return ::VirtualAlloc(reinterpret_cast<void*>(lowest_usable), room + page, MEM_COMMIT,
                        PAGE_READWRITE) != nullptr &&
         ::VirtualProtect(reinterpret_cast<void*>(guard), page, PAGE_READWRITE | PAGE_GUARD,
                          &previous) != 0;
}

}  // namespace faults_internal

namespace errors {

// Asks the memory manager about the page instead of touching it.
bool address_is_readable(const void* address) noexcept {
  return faults_internal::readable_bytes_at(reinterpret_cast<std::uintptr_t>(address)) > 0;
}

}  // namespace errors
