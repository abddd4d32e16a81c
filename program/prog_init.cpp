// Start-up of the program.
#include "program/prog_init.h"

#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace program {

void prog_init() {
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  errors::init_cleanup_list();
  text_streams::register_file_cleanup();
  text_streams::init_standard_files();
}

}  // namespace program
