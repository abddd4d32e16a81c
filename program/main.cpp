// The process entry: start-up, the test run, the once-only shutdown.
#include <cfenv>
#include <csignal>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "errors/report.h"
#include "program/prog_init.h"
#include "program/run.h"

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
  if (!program::run(failure)) errors::last_chance_handler(failure);
  errors::remove_SEH_handler();
  return program::exit_status;
}
