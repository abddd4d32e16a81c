// The ways of last resort for a fault that the compilers' exception tables
// miss and for a raise that finds no memory for its exception.
#include "errors/last_resort.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "errors/errors.h"
#include "errors/internal/exception_reserve.h"
#include "errors/internal/messages.h"
#include "errors/report.h"

namespace errors {
namespace {

// Set by the exit hook: the unhandled-error path has written its report and
// is exiting.
constinit volatile std::sig_atomic_t exiting = 0;
constinit std::terminate_handler previous_terminate = nullptr;
constinit std::new_handler previous_new_handler = nullptr;

// The allocator's failure, made in static storage: reporting it needs no
// memory.
const raised_error& heap_exhausted_error() noexcept {
  static raised_error e;
  errors_internal::make_heap_exhausted(e);
  return e;
}

// Where a compiler left no exception-table entry for a faulting instruction,
// the catch clauses and destructors of that function do not see the error:
// clang treats loads, stores and inline assembly as unable to throw whatever
// -fnon-call-exceptions says, and GCC treats accesses to a function's own
// frame (where a stack overflow faults) so. When such a function has an
// exception table at all, the error ends in std::terminate instead of going
// on; so does an error that leaves a noexcept function. Such an error still
// ends the run as an unhandled error does: shutdown, report, exit status 1.
// So does a throw that found no memory for its exception, with the
// allocator's storage_error. Anything else goes to the previous handler. Not
// async-signal-safe; it is no signal handler.
[[noreturn]] void terminate_with_report() noexcept {
  if (std::current_exception() != nullptr) {
    try {
      throw;
    } catch (const raised_exception& e) {
      last_chance_handler(e.occurrence());
    } catch (...) {
    }
  } else if (errors_internal::exception_allocation_pending()) {
    last_chance_handler(heap_exhausted_error());
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

// The allocator's failure as operator new reports it, std::bad_alloc, marked
// as a throw whose exception needs memory.
class marked_bad_alloc : public std::bad_alloc {
 public:
  marked_bad_alloc() noexcept { errors_internal::end_exception_allocation(); }
};

// Called by operator new when the heap has no room: the previous handler
// when there was one, otherwise std::bad_alloc as without a handler.
void note_heap_exhausted() {
  errors_internal::begin_exception_allocation();
  if (previous_new_handler != nullptr) {
    errors_internal::end_exception_allocation();
    previous_new_handler();
    return;
  }
  throw marked_bad_alloc();
}

// The unhandled-error path's exit hook. The handlers stay in place through
// the exit, and a fault from here on ends the run at once.
void note_exit() noexcept {
  exiting = 1;
}

}  // namespace

void install_last_resort_handlers() {
  previous_terminate = std::set_terminate(&terminate_with_report);
  previous_new_handler = std::set_new_handler(&note_heap_exhausted);
  set_exit_hook(&note_exit);
}

void remove_last_resort_handlers() {
  set_exit_hook(nullptr);
  std::set_terminate(previous_terminate);
  std::set_new_handler(previous_new_handler);
}

bool unhandled_exit_under_way() noexcept {
  return exiting != 0;
}

}  // namespace errors
