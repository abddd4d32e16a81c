// Code that faults, for the Linux fault probe only, the same way on every
// processor; what needs the processor's own instructions is in
// faults_x86_64.cpp and faults_aarch64.cpp.
#include "tests/faults/probe/faults_linux.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/faults/probe/faults.h"

extern "C" void fault_probe_breakpoint_at_end();
extern "C" void fault_probe_fault_with_smashed_frame();

// Defined nowhere.
extern "C" [[gnu::weak]] void tm_probe_absent_weak_function();

namespace fault_probe {
namespace {

volatile int stop_depth = -1;

// Keeps each allocation alive, so that the allocator's work never shrinks.
void* volatile last_allocation = nullptr;

int recurse_while_allocating(int depth);

// Called through a pointer the compiler cannot see through, so that
// optimised builds keep the recursion instead of turning it into a loop.
int (*volatile recurse_next)(int) = &recurse_while_allocating;

int recurse_while_allocating(int depth) {
  last_allocation = std::malloc(64);
  if (depth == stop_depth) return 0;
  return recurse_next(depth + 1) + 1;
}

// Chunks larger than the per-thread cache takes, so that a freed one goes to
// the heap's own lists.
constexpr std::size_t chunk_size = 1280;

// The links of a freed chunk lead to a page that is never mapped.
void write_links(void* chunk) {
  static_cast<void* volatile*>(chunk)[0] = reinterpret_cast<void*>(0x1000);
  static_cast<void* volatile*>(chunk)[1] = reinterpret_cast<void*>(0x1000);
}

}  // namespace

std::mutex frame_mutex;
volatile int objects_made = 0;
volatile int objects_destroyed = 0;

void keep(volatile char* p) {
  last_allocation = const_cast<char*>(p);
}

void call_absent_weak_function() {
  tm_probe_absent_weak_function();
}

void write_far_below_stack() {
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  write_at((sp - (std::uintptr_t{64} << 30)) & ~std::uintptr_t{7});
}

void overflow_stack_while_allocating() {
  recurse_while_allocating(0);
}

void allocate_after_writing_a_freed_chunk(void* (*allocate)(std::size_t)) {
  // The second allocation keeps the chunk from the top.
  void* volatile chunk = std::malloc(chunk_size);
  void* volatile guard = std::malloc(32);
  std::free(chunk);
  write_links(chunk);
  last_allocation = allocate != nullptr ? allocate(chunk_size) : std::malloc(chunk_size);
  std::free(guard);
}

void free_a_pointer_into_no_memory() {
  void* volatile pointer = reinterpret_cast<void*>(0x1010);
  std::free(pointer);
}

namespace {

// Counts the objects built and destroyed in the recursion below.
volatile int clean_ups_built = 0;
volatile int clean_ups_run = 0;

// An object whose destructor needs 8 KiB of stack.
struct clean_up_that_needs_stack {
  clean_up_that_needs_stack() { clean_ups_built = clean_ups_built + 1; }
  clean_up_that_needs_stack(const clean_up_that_needs_stack&) = delete;
  clean_up_that_needs_stack& operator=(const clean_up_that_needs_stack&) = delete;
  ~clean_up_that_needs_stack() {
    volatile char scratch[8192];
    for (std::size_t i = 0; i < sizeof scratch; i += 512) scratch[i] = 1;
    clean_ups_run = clean_ups_run + scratch[0];
  }
};

int recurse_with_clean_ups(int depth);
int (*volatile recurse_with_clean_ups_next)(int) = &recurse_with_clean_ups;

int recurse_with_clean_ups(int depth) {
  const clean_up_that_needs_stack object;
  if (depth == stop_depth) return 0;
  return recurse_with_clean_ups_next(depth + 1) + 1;
}

}  // namespace

void overflow_stack_with_clean_ups_that_need_stack() {
  clean_ups_built = 0;
  clean_ups_run = 0;
  struct check {
    ~check() {
      if (clean_ups_run != clean_ups_built) std::fputs("clean-ups missed ", stdout);
    }
  } const at_end;
  recurse_with_clean_ups(0);
}

void release_next_to_a_written_freed_chunk(void* (*allocate)(std::size_t), void (*release)(void*)) {
  void* volatile first = allocate(chunk_size);
  void* volatile second = allocate(chunk_size);
  void* volatile guard = allocate(32);
  release(second);
  write_links(second);
  release(first);
  release(guard);
}

// The faults that each processor writes out in assembly
// (faults_<processor>.cpp), called from C++.
void breakpoint_at_end() {
  fault_probe_breakpoint_at_end();
}

void fault_with_smashed_frame() {
  fault_probe_fault_with_smashed_frame();
}

}  // namespace fault_probe
