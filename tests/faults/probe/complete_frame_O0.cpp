// The overflows of complete_frame.h, built without optimisation.
#include "tests/faults/probe/complete_frame.h"

namespace fault_probe {

// Gives the header's internal-linkage functions external names, so that other files can run the
// copies compiled here.
void write_past_the_limit_O0() {
  write_past_the_limit();
}

void write_given_size_past_the_limit_O0() {
  // The size is worked out before the callee takes frame_mutex, which keeps this call out from
  // between lock and write.
  write_given_size_past_the_limit(past_the_limit());
}

void store_past_the_limit_then_build_O0() {
  store_past_the_limit_then_build();
}

void write_past_the_limit_in_a_try_block_O0() {
  write_past_the_limit_in_a_try_block();
}

void write_past_the_limit_before_a_try_block_O0() {
  write_past_the_limit_before_a_try_block();
}

void write_past_the_limit_with_objects_before_a_try_block_O0() {
  write_past_the_limit_with_objects_before_a_try_block();
}

void overflow_building_inline_O0() {
  // Depth counts up from 0, so it does not meet stop_storing (-1) before the stack runs out.
  recurse_building_inline(0);
}

void overflow_storing_in_frames_O0() {
  recurse_storing(0);
}

}  // namespace fault_probe
