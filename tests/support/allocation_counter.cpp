// Global allocation functions that count their calls.
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Zero before any constructor of a static object runs, so allocations made ahead of main count
// too.
long allocation_calls = 0;

void* counted_allocation(std::size_t size) {
  ++allocation_calls;
  // Malloc may answer a size of 0 with null, which would pass for a failure here; asking for 1
  // byte keeps the two apart.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* counted_allocation(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocation_calls;
  // Reports exhaustion as null, where the throwing form raises bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

long test_support::allocations() {
  return allocation_calls;
}

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  return counted_allocation(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return counted_allocation(size, tag);
}
void operator delete(void* p) noexcept {
  // Free matches the malloc behind both counted_allocation forms.
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
