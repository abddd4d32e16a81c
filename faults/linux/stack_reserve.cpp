// The reserve the unwinding of a stack overflow runs in; see stack_reserve.h.
#include "faults/linux/stack_reserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace errors_internal {
namespace {

// The room the unwinding gets: the destructors and clean-ups of the frames
// at the overflow, and the unwinder that goes on from each (_Unwind_Resume
// runs on the faulting stack), sanitizer builds included.
constexpr std::uintptr_t kReserve = 64 * 1024;

struct reserve {
  std::uintptr_t page = 0;
  std::uintptr_t floor = 0;  // the lowest address the stack may reach
  std::uintptr_t guard = 0;  // the guard page; 0 without a reserve
  bool armed = false;
  // Armed by protecting a page of the stack itself, which the unwinding
  // grew over the guard's place, rather than by a mapping of its own.
  bool protected_in_stack = false;
  // Room mapped at a stack pointer past the reserve.
  void* room = nullptr;
  std::size_t room_size = 0;
};

constinit reserve the_reserve;

std::uintptr_t page_down(std::uintptr_t a) {
  return a & ~(the_reserve.page - 1);
}

void* at(std::uintptr_t address) {
  return reinterpret_cast<void*>(address);
}

// Maps `size` bytes at `address` with `protection`, where nothing is mapped
// yet; false when something is.
bool map_fixed(std::uintptr_t address, std::size_t size, int protection) {
  void* p = ::mmap(at(address), size, protection,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p == at(address)) return true;
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a
  // hint only.
  if (p != MAP_FAILED) ::munmap(p, size);
  return false;
}

// The guard by a mapping of its own where the stack has not grown; where
// the unwinding of an earlier overflow grew the stack over its place, by
// protecting that page of the stack.
void arm_guard() noexcept {
  reserve& r = the_reserve;
  if (map_fixed(r.guard, r.page, PROT_NONE)) {
    r.armed = true;
    r.protected_in_stack = false;
  } else if (::mprotect(at(r.guard), r.page, PROT_NONE) == 0) {
    r.armed = true;
    r.protected_in_stack = true;
  }
}

void disarm_guard() noexcept {
  reserve& r = the_reserve;
  if (!r.armed) return;
  if (r.protected_in_stack) {
    ::mprotect(at(r.guard), r.page, PROT_READ | PROT_WRITE);
  } else {
    ::munmap(at(r.guard), r.page);
  }
  r.armed = false;
}

void unmap_room() noexcept {
  reserve& r = the_reserve;
  if (r.room != nullptr) ::munmap(r.room, r.room_size);
  r.room = nullptr;
  r.room_size = 0;
}

}  // namespace

void set_up_stack_reserve(std::uintptr_t top, rlim_t limit) {
  reserve& r = the_reserve;
  r.page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (limit == RLIM_INFINITY || limit <= 4 * kReserve || limit >= top) return;
  // The top lies a little below the stack's own top, from which the kernel
  // measures the limit: the floor is on the safe side.
  r.floor = (top - static_cast<std::uintptr_t>(limit) + r.page - 1) & ~(r.page - 1);
  r.guard = r.floor + kReserve;
  arm_guard();
  if (!r.armed) r.guard = 0;
}

void open_stack_reserve(std::uintptr_t sp) noexcept {
  reserve& r = the_reserve;
  if (r.guard == 0) return;
  disarm_guard();
  // The stack grows into the reserve down to the floor; a stack pointer
  // closer to it than the room the unwinding needs, or past it, gets room of
  // its own below it, up to its page.
  if (r.room == nullptr && sp < r.floor + kReserve) {
    const std::uintptr_t low = page_down(sp) - kReserve;
    const std::size_t size = page_down(sp) + r.page - low;
    if (map_fixed(low, size, PROT_READ | PROT_WRITE)) {
      r.room = at(low);
      r.room_size = size;
    }
  }
}

void close_stack_reserve() noexcept {
  reserve& r = the_reserve;
  if (r.guard == 0 || r.armed) return;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < r.guard + r.page + kReserve) return;
  unmap_room();
  arm_guard();
}

void remove_stack_reserve() {
  disarm_guard();
  unmap_room();
  the_reserve.guard = 0;
}

}  // namespace errors_internal
