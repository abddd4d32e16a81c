// Start-up of the program.
#include "program/prog_init.h"

#include "errors/finalization.h"
#include "errors/kind_registry.h"

namespace program {

void prog_init() {
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  errors::init_cleanup_list();
  // The file layer's clean-up and the standard text files come next.
}

}  // namespace program
