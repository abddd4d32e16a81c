// The room the unwinding of a stack overflow runs in; see stack_room.h.
#include "faults/linux/stack_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace errors_internal {
namespace {

// The room the unwinding gets: the destructors and clean-ups of the frames
// at the overflow, and the unwinder that goes on from each (_Unwind_Resume
// runs on the faulting stack), sanitizer builds included.
constexpr std::uintptr_t room_size = 64 * 1024;

struct room {
  void* base = nullptr;
  std::size_t size = 0;
};

constinit room the_room;

}  // namespace

// The room ends at the page of the higher of the stack pointer and the
// fault, so that the faulting access can run again (a large frame's first
// store lies above the stack pointer; a probe may reach the page above it),
// or, where that is mapped, at the page of the lower, or right below it when
// that page is mapped too (the stack's own lowest page).
void open_stack_room(std::uintptr_t sp, std::uintptr_t address) noexcept {
  if (the_room.base != nullptr) return;
  constexpr std::uintptr_t most_above = 1 << 20;
  const auto page = static_cast<std::uintptr_t>(::getpagesize());
  const std::uintptr_t low = (sp < address ? sp : address) & ~(page - 1);
  const std::uintptr_t high = ((sp < address ? address : sp) & ~(page - 1)) + page;
  if (low < room_size) return;
  std::uintptr_t tried = 0;
  for (const std::uintptr_t end : {high, low + page, low}) {
    if (end - low > most_above || end == tried) continue;
    tried = end;
    void* p = ::mmap(reinterpret_cast<void*>(low - room_size), end - (low - room_size),
                     PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (p == reinterpret_cast<void*>(low - room_size)) {
      the_room = {p, end - (low - room_size)};
      return;
    }
    // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a
    // hint only.
    if (p != MAP_FAILED) ::munmap(p, end - (low - room_size));
  }
}

bool stack_room_holds(std::uintptr_t address) noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(the_room.base);
  return base != 0 && address >= base && address - base < the_room.size;
}

// The room grows by mappings right next to it, below or above, so that it
// stays one range; an access farther away, or far below the stack pointer,
// is no access of the stepped frames (a wild pointer), and an access inside
// the room did not fault for want of a page.
bool grow_stack_room_to(std::uintptr_t address, std::uintptr_t sp) noexcept {
  constexpr std::uintptr_t most = 16 << 20;
  constexpr std::uintptr_t near = 1 << 20;
  const auto base = reinterpret_cast<std::uintptr_t>(the_room.base);
  if (base == 0 || stack_room_holds(address) || sp < room_size || address < sp - room_size)
    return false;
  const auto page = static_cast<std::uintptr_t>(::getpagesize());
  const std::uintptr_t top = base + the_room.size;
  std::uintptr_t from = top, to = (address & ~(page - 1)) + page;
  if (address < base) {
    from = (address & ~(page - 1)) - room_size;
    to = base;
    if (address < room_size + page || base - address > near) return false;
  } else if (address - top > near) {
    return false;
  }
  if (to - from + the_room.size > most) return false;
  void* p = ::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p != reinterpret_cast<void*>(from)) {
    if (p != MAP_FAILED) ::munmap(p, to - from);
    return false;
  }
  if (from < base) the_room.base = p;
  the_room.size += to - from;
  return true;
}

void close_stack_room() noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(the_room.base);
  if (base == 0) return;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < base + the_room.size + room_size) return;
  ::munmap(the_room.base, the_room.size);
  the_room = room{};
}

void remove_stack_room() {
  if (the_room.base == nullptr) return;
  ::munmap(the_room.base, the_room.size);
  the_room = room{};
}

}  // namespace errors_internal
