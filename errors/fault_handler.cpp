// Installing the fault handler, and the way of last resort for a fault that
// the compilers' exception tables miss.
#include "errors/fault_handler.h"

#include <cstdlib>
#include <exception>

#include "errors/errors.h"
#include "errors/internal/fault_platform.h"
#include "errors/report.h"

namespace errors {
namespace {

constinit bool installed = false;
constinit std::terminate_handler previous_terminate = nullptr;

// Where a compiler left no exception-table entry for a faulting instruction,
// the catch clauses and destructors of that function do not see the error:
// clang treats loads, stores and inline assembly as unable to throw whatever
// -fnon-call-exceptions says, and GCC treats accesses to a function's own
// frame (where a stack overflow faults) so. When such a function has an
// exception table at all, the error ends in std::terminate instead of going
// on; so does an error that leaves a noexcept function. Such an error still
// ends the run as an unhandled error does: shutdown, report, exit status 1.
// Anything else goes to the previous handler. Not async-signal-safe; it is no
// signal handler.
[[noreturn]] void terminate_with_report() noexcept {
  if (std::current_exception() != nullptr) {
    try {
      throw;
    } catch (const raised_exception& e) {
      last_chance_handler(e.occurrence());
    } catch (...) {
    }
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

void install_SEH_handler() {
  if (installed) return;
  installed = true;
  errors_internal::install_platform_fault_handler();
  previous_terminate = std::set_terminate(&terminate_with_report);
}

}  // namespace errors
