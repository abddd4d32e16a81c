// The bounds check of indexed strings.
#include "enum_io/indexed_string.h"

#include "errors/location.h"

namespace enum_io_internal {

void raise_bad_bounds() {
  errors::raise_check_at(errors::check::range, {"enum_io", 0});
}

}  // namespace enum_io_internal
