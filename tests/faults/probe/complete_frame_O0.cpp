// The overflows of complete_frame.h, built without optimisation.
#include "tests/faults/probe/complete_frame.h"

namespace fault_probe {

void write_past_the_limit_O0() {
  write_past_the_limit();
}

void overflow_storing_in_frames_O0() {
  recurse_storing(0);
}

}  // namespace fault_probe
