// The bounds check of indexed strings.
#include "enum_io/indexed_string.h"

#include "errors/errors.h"

namespace enum_io::enum_io_internal {

void raise_bad_bounds() {
  errors::rcheck<12>("enum_io", 0);
}

}  // namespace enum_io::enum_io_internal
