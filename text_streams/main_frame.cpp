// Start-up, the run of a main body in this process, and the process frame.
#include "text_streams/main_frame.h"

#include <cfenv>
#include <csignal>
#include <new>

#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "errors/report.h"
#include "faults/fault_handler.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace text_streams {

void start_up() {
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  errors::init_cleanup_list();
  register_file_cleanup();
  init_standard_files();
}

bool run_in_process(errors::raised_error& failure, int& status, body_call body) {
  try {
    try {
      start_up();
      status = body.call(body.body);
      errors::prog_final();
      // Another thread's unhandled error ends the run, with its report.
      if (errors::unhandled_end_under_way()) errors::wait_for_unhandled_end();
      return true;
    } catch (const std::bad_alloc&) {
      errors::raise_heap_exhausted();
    }
  } catch (const errors::raised_exception& e) {
    failure = e.occurrence();
  }
  return false;
}

int run_main(body_call body) {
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
  int status = 0;
  if (!run_in_process(failure, status, body)) errors::last_chance_handler(failure);
  errors::remove_SEH_handler();
  return status;
}

}  // namespace text_streams
