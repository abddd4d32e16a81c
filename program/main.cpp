// The process entry: start-up, the test run, the once-only shutdown.
#include <cfenv>
#include <csignal>
#include <new>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "errors/finalization.h"
#include "errors/report.h"
#include "program/prog_init.h"
#include "program/testmarlow.h"

namespace {

// Every error that leaves the run goes to the unhandled-error path; an
// allocation failure is the allocator's storage_error.
[[noreturn]] void take_unhandled_path() noexcept {
  try {
    throw;
  } catch (const errors::raised_exception& e) {
    errors::last_chance_handler(e.occurrence());
  } catch (const std::bad_alloc&) {
    try {
      errors::raise_heap_exhausted();
    } catch (const errors::raised_exception& e) {
      errors::last_chance_handler(e.occurrence());
    }
  }
  errors::unhandled_terminate();
}

}  // namespace

int main(int, char**, char**) {
  // Step 1: the default floating-point environment (every exception masked,
  // round to nearest), then the fault handler, so that a fault in any later
  // step becomes an error.
  std::fesetenv(FE_DFL_ENV);
  errors::install_SEH_handler();
  // A write to a pipe that nobody reads fails and is reported as a
  // device_error, like any other failed write, instead of ending the process
  // silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    program::prog_init();
    program::testmarlow();
    errors::prog_final();
  } catch (...) {
    take_unhandled_path();
  }
  return program::exit_status;
}
