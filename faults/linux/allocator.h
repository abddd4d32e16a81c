// Telling a fault inside the memory allocator, whose lock the raise of its
// error would wait for, from a fault in the program's own code.
#pragma once

#include <cstdint>

namespace faults_internal {

// Whether the fault at `pc` lies inside a call of the memory allocator,
// which may hold the heap's lock: raising the error would then wait for that
// lock forever. Inside means that a frame of the faulting calls starts at one
// of the C library's entries (malloc, free, calloc, realloc, reallocarray,
// aligned_alloc, posix_memalign, memalign, valloc, pvalloc) or at a function
// that one of them jumps to by a tail call, or that a call among them went
// to one of those entries or to an operator new or delete. Not
// async-signal-safe, as above.
bool fault_interrupted_the_allocator(const void* pc) noexcept;

// The entry named `name` as the program's own table of calls to the C
// library's entries gives it (the way a statically linked program, which
// has no dynamic symbols, finds them): 0 for an entry the table does not
// hold, and for one the program does not link. Async-signal-safe.
std::uintptr_t allocator_entry_in_table(const char* name) noexcept;

}  // namespace faults_internal
