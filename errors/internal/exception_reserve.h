// Telling a raise whose exception could not be allocated from other ways into
// std::terminate.
//
// A C++ throw first allocates its exception; when neither the heap nor the
// runtime's emergency reserve has room, the runtime calls std::terminate with
// no exception active. Every throw of the raise machinery and of the
// allocator's failure marks itself pending before the throw, and the
// exception's constructor, which runs once the allocation has succeeded,
// clears the mark. std::terminate with the mark set means the heap was
// exhausted.
#pragma once

#include "errors/errors.h"

namespace errors_internal {

void begin_exception_allocation() noexcept;
void end_exception_allocation() noexcept;
bool exception_allocation_pending() noexcept;

}  // namespace errors_internal
