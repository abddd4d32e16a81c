// Reading memory at a fault without faulting again: the one way every part
// of the fault layer reads what the faulting code may not have mapped (the
// instructions at a fault, a divisor in memory). Each platform's part
// defines it (linux/memory.cpp, windows/memory.cpp).
#pragma once

#include <cstddef>

namespace faults_internal {

// Copies up to `length` bytes from `from` to `to`, stopping before the first
// byte the process may not read, and returns how many it copied; never
// faults. Async-signal-safe on Linux.
std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept;

}  // namespace faults_internal
