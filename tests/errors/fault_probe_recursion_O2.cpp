// The recursion of fault_probe_recursion.h, built with optimisation.
#include "tests/errors/fault_probe_faults_linux.h"
#include "tests/errors/fault_probe_recursion.h"

namespace fault_probe {

void overflow_stack_with_objects_optimised() {
  recurse_with_objects(0);
}

}  // namespace fault_probe
