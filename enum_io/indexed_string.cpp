// The bounds check of indexed strings.
#include "enum_io/indexed_string.h"

#include "text_streams/location.h"

namespace enum_io::enum_io_internal {

void raise_bad_bounds() {
  text_streams::raise_check_at(text_streams::check::range, {text_streams::unit::enum_io, 0});
}

}  // namespace enum_io::enum_io_internal
