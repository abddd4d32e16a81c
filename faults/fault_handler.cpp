// Installing and removing the fault handler: the platform's part, and the
// unhandled-error path's ways of last resort that go with it.
#include "faults/fault_handler.h"

#include "errors/last_resort.h"
#include "faults/internal/platform.h"

namespace errors {
namespace {

constinit bool installed = false;

}  // namespace

void install_SEH_handler() {
  if (installed) return;
  installed = true;
  errors_internal::install_platform_fault_handler();
  install_last_resort_handlers();
}

void remove_SEH_handler() {
  if (!installed) return;
  installed = false;
  remove_last_resort_handlers();
  errors_internal::remove_platform_fault_handler();
}

}  // namespace errors
