// The whole program in this process, as main runs it: start-up, the test run
// and the shutdown.
#pragma once

#include <functional>

#include "errors/errors.h"

namespace program {

// Runs start-up, `after_start_up` (when given), the test run
// and prog_final. Returns false, with the error kept in `failure`, when an
// error left them; an allocation failure is the allocator's storage_error.
// The exception itself is released before this returns, so that the
// unhandled-error path, which never returns, holds nothing.
bool run(errors::raised_error& failure, const std::function<void()>& after_start_up = {});

}  // namespace program
