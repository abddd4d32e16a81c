// The errors of this layer whose messages raise.cpp builds for its other
// parts, so that every message text of the system is written in one file.
#pragma once

#include "errors/errors.h"

namespace errors_internal {

// Makes `e` the allocator's failure, storage_error "heap exhausted", without
// raising it: for the error reported when no exception could be allocated.
void make_heap_exhausted(errors::raised_error& e) noexcept;

// Raises program_error for a clean-up that failed with `failure`: its
// message, or "exception <name> raised during finalization" when it has none.
[[noreturn]] void raise_finalization_failure(const errors::raised_error& failure);

}  // namespace errors_internal
