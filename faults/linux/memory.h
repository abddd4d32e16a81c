// Reading memory at a fault without faulting again, for the Linux fault
// layer.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "faults/internal/memory.h"

namespace faults_internal {

// The two ways of read_without_faulting (faults/internal/memory.h), which
// uses copy_by_vm_readv, or copy_through_pipe when that system call is not
// available. Each returns the number of bytes
// copied (0 when the first is unreadable), or -1 with errno set when the way
// itself cannot be used. Async-signal-safe.
ssize_t copy_by_vm_readv(void* to, const void* from, std::size_t length) noexcept;
ssize_t copy_through_pipe(void* to, const void* from, std::size_t length) noexcept;

}  // namespace faults_internal
