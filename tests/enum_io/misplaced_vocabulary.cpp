// Compiled by misplaced_vocabulary.cmake, never built into the suite: a
// vocabulary declared where it cannot be (SCOPE=block or SCOPE=class) must
// give one error that names the rule.
#include "enum_io/enumeration_io.h"

#if SCOPE_BLOCK
void declare_in_a_function() {
  ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, green);
}
#else
struct holder {
  ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, green);
};
#endif
