// The recursion of recursion.h, built without optimisation.
#include "tests/faults/probe/faults_linux.h"
#include "tests/faults/probe/recursion.h"

namespace fault_probe {

volatile int frame_objects_destroyed = 0;

void overflow_stack_with_objects_unoptimised() {
  recurse_with_objects(0);
}

}  // namespace fault_probe
