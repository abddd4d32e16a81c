// The room the unwinding of a stack overflow runs in; see stack_room.h.
#include "faults/linux/stack_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "faults/internal/memory.h"

namespace faults_internal {
namespace {

// The room the unwinding gets: the destructors and clean-ups of the frames
// at the overflow, and the unwinder that goes on from each (_Unwind_Resume
// runs on the faulting stack), sanitizer builds included.
constexpr std::uintptr_t room_size = 64 * 1024;

// The most of a guard below a stack that the room takes in.
constexpr std::uintptr_t most_guard = 1 << 20;

// The room: the pages mapped for it, and within them the guard pages below
// the stack that it took in, which are inaccessible again once it closes.
struct room {
  void* base = nullptr;
  std::size_t size = 0;
  std::uintptr_t guard_low = 0;
  std::uintptr_t guard_high = 0;
};

constinit room the_room;

std::uintptr_t page_size() noexcept {
  return static_cast<std::uintptr_t>(::getpagesize());
}

void* map_room(std::uintptr_t from, std::uintptr_t to) noexcept {
  void* p = ::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
  if (p == reinterpret_cast<void*>(from)) return p;
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a
  // hint only.
  if (p != MAP_FAILED) ::munmap(p, to - from);
  return nullptr;
}

// Makes the page at `page` accessible when it is a guard page: it cannot be
// read, yet it is mapped (its protection can be changed).
bool open_guard_page(std::uintptr_t page) noexcept {
  unsigned char byte = 0;
  return read_without_faulting(&byte, reinterpret_cast<const void*>(page), 1) == 0 &&
         ::mprotect(reinterpret_cast<void*>(page), page_size(), PROT_READ | PROT_WRITE) == 0;
}

// A guard below the stack (a thread's stack, or an emulator's for its
// program's) is mapped, inaccessible, where the overflow faulted: the room
// takes it in, from the page of `low` up to `high` at most and down below
// it, accessible while the error is in flight and inaccessible again once
// the room closes, and maps the rest of its room below it.
bool open_room_in_guard(std::uintptr_t low, std::uintptr_t high) noexcept {
  const std::uintptr_t page = page_size();
  if (!open_guard_page(low)) return false;
  std::uintptr_t guard_high = low + page;
  while (guard_high < high && open_guard_page(guard_high)) guard_high += page;
  std::uintptr_t guard_low = low;
  while (guard_low > room_size + page && guard_high - guard_low < most_guard &&
         open_guard_page(guard_low - page)) {
    guard_low -= page;
  }
  void* below = guard_low > room_size ? map_room(guard_low - room_size, guard_low) : nullptr;
  const std::uintptr_t base = below != nullptr ? guard_low - room_size : guard_low;
  the_room = {reinterpret_cast<void*>(base), guard_high - base, guard_low, guard_high};
  return true;
}

// Gives the room's pages back: the guard it took in inaccessible again, the
// pages mapped for it unmapped.
[[gnu::noinline]] void give_back_room() noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(the_room.base);
  const std::uintptr_t end = base + the_room.size;
  if (the_room.guard_high == 0) {
    ::munmap(the_room.base, the_room.size);
  } else {
    ::mprotect(reinterpret_cast<void*>(the_room.guard_low),
               the_room.guard_high - the_room.guard_low, PROT_NONE);
    if (base < the_room.guard_low) ::munmap(the_room.base, the_room.guard_low - base);
    if (the_room.guard_high < end) {
      ::munmap(reinterpret_cast<void*>(the_room.guard_high), end - the_room.guard_high);
    }
  }
  the_room = room{};
}

}  // namespace

// The room ends at the page of the higher of the stack pointer and the
// fault, so that the faulting access can run again (a large frame's first
// store lies above the stack pointer; a probe may reach the page above it),
// or, where that is mapped, at the page of the lower, or right below it when
// that page is mapped too (the stack's own lowest page). Where a guard lies
// at the fault, the room takes it in (open_room_in_guard).
void open_stack_room(std::uintptr_t sp, std::uintptr_t address) noexcept {
  if (the_room.base != nullptr) return;
  constexpr std::uintptr_t most_above = 1 << 20;
  const std::uintptr_t page = page_size();
  const std::uintptr_t low = (sp < address ? sp : address) & ~(page - 1);
  const std::uintptr_t high = ((sp < address ? address : sp) & ~(page - 1)) + page;
  if (low < room_size) return;
  if (open_room_in_guard(low, high)) return;
  std::uintptr_t tried = 0;
  for (const std::uintptr_t end : {high, low + page, low}) {
    if (end - low > most_above || end == tried) continue;
    tried = end;
    if (void* p = map_room(low - room_size, end)) {
      the_room = {p, end - (low - room_size), 0, 0};
      return;
    }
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
  const std::uintptr_t page = page_size();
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
  void* p = map_room(from, to);
  if (p == nullptr) return false;
  if (from < base) the_room.base = p;
  the_room.size += to - from;
  return true;
}

void close_stack_room() noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(the_room.base);
  if (base == 0) return;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < base + the_room.size + room_size) return;
  give_back_room();
}

void remove_stack_room() {
  if (the_room.base == nullptr) return;
  give_back_room();
}

}  // namespace faults_internal
