// Location messages: the table of unit names and the raises at a place.
#include "text_streams/location.h"

#include <algorithm>

namespace text_streams {
namespace {

// ORDER UNITS
constexpr const char* unit_names[] = {"a-textio", "s-fileio", "a-tigeau",
                                      "a-tienau", "a-tienio", "enum_io"};

}  // namespace

const char* unit_name(unit where) {
  return unit_names[static_cast<int>(where)];
}

void raise_at(const errors::error_kind& kind, location at) {
  errors::raise_with_location_and_msg(kind, unit_name(at.where), at.line);
}

void raise_at(const errors::error_kind& kind, location at, std::string_view instance_place) {
  // The message holds at most max_message_length characters, so a longer
  // place would be cut anyway.
  constexpr std::string_view kInstantiatedAt = "instantiated at ";
  char text[kInstantiatedAt.size() + errors::max_message_length + 1];
  char* end = std::copy(kInstantiatedAt.begin(), kInstantiatedAt.end(), text);
  const std::size_t kept =
      std::min(instance_place.size(), static_cast<std::size_t>(errors::max_message_length));
  end = std::copy_n(instance_place.data(), kept, end);
  *end = '\0';
  errors::raise_with_location_and_msg(kind, unit_name(at.where), at.line, text);
}

void raise_check_at(check which, location at) {
  const errors::check_failure& failure = errors::check_failures[static_cast<int>(which)];
  errors::raise_with_location_and_msg(*failure.kind, unit_name(at.where), at.line, failure.text);
}

}  // namespace text_streams
