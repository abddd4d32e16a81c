// The overflows of complete_frame.h, built with optimisation and stack clash protection.
#include "tests/faults/probe/complete_frame.h"

namespace fault_probe {

void write_past_the_limit_clash() {
  write_past_the_limit();
}

void write_past_the_limit_then_build_clash() {
  write_past_the_limit_then_build();
}

void write_past_the_limit_before_a_try_block_clash() {
  write_past_the_limit_before_a_try_block();
}

void write_past_the_limit_with_objects_before_a_try_block_clash() {
  write_past_the_limit_with_objects_before_a_try_block();
}

void overflow_building_inline_clash() {
  recurse_building_inline(0);
}

void overflow_storing_in_frames_clash() {
  recurse_storing(0);
}

}  // namespace fault_probe
