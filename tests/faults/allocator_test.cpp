// Tests of telling a fault inside the memory allocator from one in the
// program's own code, with the program's own operator new and delete,
// which replace the C++ runtime's. A signal taken in them stands for a
// fault in their own code: the call that entered them names an operator new
// or delete, yet the frame below it is their own, not the allocator's.
#include "faults/linux/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "faults/linux/context.h"
#include "tests/support/sanitizers.h"

namespace {

// Set while a test wants the next operator new or delete to take SIGUSR1.
volatile bool signal_in_own_allocation = false;
// The handler's finding for the last SIGUSR1.
volatile int found_inside = -1;

void note_whether_inside(int, siginfo_t*, void* context) {
  const void* pc = faults_internal::faulting_pc(*static_cast<ucontext_t*>(context));
  found_inside = faults_internal::fault_interrupted_the_allocator(pc) ? 1 : 0;
}

// A signal taken in the program's own code, as a fault there would be.
[[gnu::noinline]] void take_signal_if_asked() {
  if (!signal_in_own_allocation) return;
  signal_in_own_allocation = false;
  ::raise(SIGUSR1);
}

}  // namespace

// Out of line, as a program's own allocator is: each call has a frame of its
// own, and g++ -O3 does not pair the free below with the new it inlined.
[[gnu::noinline]] void* operator new(std::size_t size) {
  take_signal_if_asked();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
  take_signal_if_asked();
  std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  take_signal_if_asked();
  std::free(p);
}

namespace {

// A program's own operator new or delete is the allocator's entry only by
// its name: a fault in its own frame, or in a function it calls, is the
// program's, and becomes an error.
TEST(allocator, a_programs_own_operator_new_or_delete_is_its_own_code) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns operator new and delete";
  }
  struct sigaction action {
  }, before{};
  action.sa_sigaction = &note_whether_inside;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  struct {
    const char* what;
    void (*call)();
  } cases[] = {
      {"operator new",
       [] {
         signal_in_own_allocation = true;
         ::operator delete(::operator new(16));
       }},
      {"operator delete",
       [] {
         void* p = ::operator new(16);
         signal_in_own_allocation = true;
         ::operator delete(p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    found_inside = -1;
    c.call();
    EXPECT_EQ(found_inside, 0);
  }
  ::sigaction(SIGUSR1, &before, nullptr);
}

// A program linked statically, which has no dynamic symbols, finds the C
// library's entries by its table of calls to them: the table's call for
// each name goes to that entry.
TEST(allocator, the_table_of_calls_gives_each_entry_of_the_c_library_by_its_name) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns the allocator";
  }
  // Each entry called once, so that the linkage slot the table's call goes
  // through, bound at the first call, holds it.
  std::free(std::realloc(std::malloc(8), 16));
  std::free(std::calloc(1, 8));
  std::free(std::aligned_alloc(16, 16));
  void* aligned = nullptr;
  ASSERT_EQ(::posix_memalign(&aligned, 16, 16), 0);
  std::free(aligned);
  std::free(::memalign(16, 16));
  std::free(::valloc(16));
  std::free(::pvalloc(16));
  const auto at = [](auto* function) { return reinterpret_cast<std::uintptr_t>(function); };
  const struct {
    const char* name;
    std::uintptr_t entry;
  } cases[] = {
      {"malloc", at(&std::malloc)},
      {"free", at(&std::free)},
      {"calloc", at(&std::calloc)},
      {"realloc", at(&std::realloc)},
      {"aligned_alloc", at(&std::aligned_alloc)},
      {"posix_memalign", at(&::posix_memalign)},
      {"memalign", at(&::memalign)},
      {"valloc", at(&::valloc)},
      {"pvalloc", at(&::pvalloc)},
      {"reallocarray (left out of the table)", 0},
      {"_Znwm (operator new, left out)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name(c.name, std::strcspn(c.name, " "));
    EXPECT_EQ(faults_internal::allocator_entry_in_table(name.c_str()), c.entry);
  }
}

}  // namespace
