// A program written before the main frame, as the example once was: it calls
// program::prog_init and errors::prog_final itself and reports an error that
// ends it through errors::last_chance_handler. It reads one colour and writes
// it back, as user_program.cpp does in its mode "one".
#include "enum_io/enumeration_io.h"
#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/report.h"
#include "program/prog_init.h"
#include "text_streams/text_io.h"

namespace colours {
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, green, blue);
}

int main() {
  errors::raised_error failure;
  try {
    program::prog_init();
    text_streams::put("colour: ");
    colours::colour_io.put(colours::colour_io.get());
    text_streams::new_line();
    errors::prog_final();
    return 0;
  } catch (const errors::raised_exception& e) {
    failure = e.occurrence();
  }
  errors::last_chance_handler(failure);
}
