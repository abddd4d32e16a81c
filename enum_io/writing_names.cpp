// Writing a name in its field: to a text file (put) and into a string (puts).
#include <algorithm>
#include <span>
#include <string_view>

#include "enum_io/enumeration_aux.h"
#include "enum_io/generic_aux.h"
#include "enum_io/latin_1.h"
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_io.h"

namespace enum_io::enumeration_aux {

using text_streams::file_type;

namespace {

// A name that begins with an apostrophe is a character literal; its letter
// case is never changed.
bool is_character_literal(std::string_view item) {
  return !item.empty() && item[0] == '\'';
}

// A field that put could not write in one copy: the name checked and put,
// then the blanks one at a time.
[[gnu::noinline]] void put_field(file_type file, std::string_view name, int blanks) {
  generic_aux::put_item(file, name);
  for (; blanks > 0; --blanks) text_streams::put(file, ' ');
}

// The name in its field once `file` is checked: in one copy when it fits
// the line and the stream's buffer.
void put_checked(file_type file, std::string_view name, int blanks) {
  if (text_streams::put_field_in_buffer(file, name, static_cast<std::size_t>(blanks))) return;
  put_field(file, name, blanks);
}

// put of a name to be lowered into `room` first.
[[gnu::noinline]] void put_lowered(file_type file, std::string_view item, int blanks,
                                   std::span<char> room) {
  // The room is the caller's buffer: a short one is refused in every build.
  if (room.size() < item.size()) errors::raise_check_at(errors::check::range, {a_tienau, 43});
  std::transform(item.begin(), item.end(), room.begin(), latin_1::to_lower_case);
  text_streams::check_write_status(file);
  put_checked(file, std::string_view(room.data(), item.size()), blanks);
}

}  // namespace

void put(file_type file, std::string_view item, field width, type_set set, std::span<char> room) {
  const int length = static_cast<int>(item.size());
  const int blanks = std::max<int>(width, length) - length;
  if (set != type_set::upper_case && !is_character_literal(item)) {
    put_lowered(file, item, blanks, room);
    return;
  }
  text_streams::check_write_status(file);
  put_checked(file, item, blanks);
}

void puts(indexed_string to, std::string_view item, type_set set) {
  if (item.size() > static_cast<std::size_t>(to.length())) {
    errors::raise_at(errors::layout_error, {a_tienau, 165});
  }
  const bool lower = set == type_set::lower_case && !is_character_literal(item);
  const int length = static_cast<int>(item.size());
  for (int k = 0; k < length; ++k) {
    char c = item[static_cast<std::size_t>(k)];
    to[to.first() + k] = lower ? latin_1::to_lower_case(c) : c;
  }
  for (int k = length; k < to.length(); ++k) to[to.first() + k] = ' ';
}

}  // namespace enum_io::enumeration_aux
