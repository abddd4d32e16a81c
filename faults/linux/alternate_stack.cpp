// The alternate signal stack of the fault handler.
#include "faults/linux/alternate_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace faults_internal {
namespace {

// Room for the handler, the raise and the unwinder that carries the error
// out, sanitizer builds included, above a guard page.
constexpr std::size_t alternate_stack_size = 256 * 1024;

struct alternate_stack {
  std::uintptr_t low = 0, high = 0;
  // The mapping the stack lies in, with its guard page.
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous{};
  bool replaced = false;
};

constinit alternate_stack the_stack;

}  // namespace

void set_up_alternate_stack() {
  const auto page = static_cast<std::size_t>(::getpagesize());
  // At least what the kernel asks for on this processor, when it says.
  const long asked = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size =
      std::max(alternate_stack_size, asked > 0 ? static_cast<std::size_t>(asked) : 0);
  void* base = ::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  // An overflow of this stack then faults instead of overwriting memory.
  ::mprotect(base, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(base) + page;
  stack.ss_size = size;
  if (::sigaltstack(&stack, &the_stack.previous) != 0) {
    ::munmap(base, page + size);
    return;
  }
  the_stack.replaced = true;
  the_stack.mapping = base;
  the_stack.mapping_size = page + size;
  the_stack.low = reinterpret_cast<std::uintptr_t>(stack.ss_sp);
  the_stack.high = the_stack.low + size;
}

void remove_alternate_stack() {
  if (the_stack.replaced && ::sigaltstack(&the_stack.previous, nullptr) == 0) {
    ::munmap(the_stack.mapping, the_stack.mapping_size);
    // A new set-up writes the rest; no fault reaches is_on_alternate_stack
    // before it.
    the_stack.replaced = false;
  }
}

bool is_on_alternate_stack(std::uintptr_t sp) noexcept {
  return sp >= the_stack.low && sp < the_stack.high;
}

}  // namespace faults_internal
