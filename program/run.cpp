#include "program/run.h"

#include <new>

#include "errors/finalization.h"
#include "program/prog_init.h"
#include "program/testmarlow.h"

namespace program {

bool run(errors::raised_error& failure, const std::function<void()>& after_start_up) {
  try {
    try {
      prog_init();
      if (after_start_up) after_start_up();
      testmarlow();
      errors::prog_final();
      return true;
    } catch (const std::bad_alloc&) {
      errors::raise_heap_exhausted();
    }
  } catch (const errors::raised_exception& e) {
    failure = e.occurrence();
  }
  return false;
}

}  // namespace program
