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

// Start-up, the test run and the shutdown. Returns false, with the error kept
// in `failure`, when an error left them; an allocation failure is the
// allocator's storage_error. The exception itself is released before the
// unhandled-error path runs, since that path never returns.
bool run(errors::raised_error& failure) {
  try {
    try {
      program::prog_init();
      program::testmarlow();
      errors::prog_final();
      return true;
    } catch (const std::bad_alloc&) {
      errors::raise_heap_exhausted();
    }
  } catch (const errors::raised_exception& e) {
    failure = e.occurrence();
  }
  return false;
}

}  // namespace

int main(int, char**, char**) {
  // First the default floating-point environment (every exception masked,
  // round to nearest), then the fault handler, so that a fault in anything
  // after it becomes an error.
  std::fesetenv(FE_DFL_ENV);
  errors::install_SEH_handler();
  // A write to a pipe that nobody reads fails and is reported as a
  // device_error, like any other failed write, instead of ending the process
  // silently. Where there is no such signal, the write simply fails.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  errors::raised_error failure;
  if (!run(failure)) errors::last_chance_handler(failure);
  errors::remove_SEH_handler();
  return program::exit_status;
}
