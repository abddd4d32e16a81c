// The recursion of recursion.h, built with optimisation.
#include "tests/faults/probe/faults_linux.h"
#include "tests/faults/probe/recursion.h"

namespace fault_probe {

void overflow_stack_with_objects_optimised() {
  recurse_with_objects(0);
}

void overflow_stack_at_calls_optimised() {
  recurse_at_calls(0);
}

}  // namespace fault_probe
