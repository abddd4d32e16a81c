// The recursion of fault_probe_recursion.h, built without optimisation.
#include "tests/errors/fault_probe_faults_linux.h"
#include "tests/errors/fault_probe_recursion.h"

namespace fault_probe {

volatile int frame_objects_destroyed = 0;

void overflow_stack_with_objects_unoptimised() {
  recurse_with_objects(0);
}

}  // namespace fault_probe
