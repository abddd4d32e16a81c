// The faulting context of the Windows fault layer in the form the x86-64
// decoder reads, open to its tests.
#pragma once

#include <windows.h>

#include "faults/x86_64/decoding.h"

namespace faults_internal {

// The registers of `context`. The segment bases are left unknown: a divisor
// read through a segment prefix cannot be told.
x86_64_registers registers_of(const CONTEXT& context) noexcept;

}  // namespace faults_internal
