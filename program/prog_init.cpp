// Start-up of the program.
#include "program/prog_init.h"

#include "text_streams/main_frame.h"

namespace program {

void prog_init() {
  text_streams::start_up();
}

}  // namespace program
