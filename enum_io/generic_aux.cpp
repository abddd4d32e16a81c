// Field operations under the enumeration text I/O.
#include "enum_io/generic_aux.h"

#include <cstdint>

#include "enum_io/latin_1.h"
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_io.h"

namespace enum_io::generic_aux {

using text_streams::file_type;

namespace {

// The field scanner's own places for a failed read.
constexpr errors::location getc_read_failure{a_tigeau, 101};
constexpr errors::location nextc_read_failure{a_tigeau, 401};

}  // namespace

void check_on_one_line(file_type file, int length) {
  text_streams::check_write_status(file);
  if (file->line_length == 0) return;
  const text_streams::count bound = text_streams::line_bound(file);
  if (length > bound) errors::raise_at(errors::layout_error, {a_tigeau, 83});
  // Wider arithmetic: col and the bound may both be near their maximum.
  if (std::int64_t{file->col} + length > std::int64_t{bound} + 1) text_streams::new_line(file, 1);
}

void put_item(file_type file, std::string_view item) {
  check_on_one_line(file, static_cast<int>(item.size()));
  text_streams::put(file, item);
}

int getc(file_type file) {
  return text_streams::getc(file, getc_read_failure);
}

int nextc(file_type file) {
  return text_streams::nextc(file, nextc_read_failure, push_back_failure);
}

void ungetc(int ch, file_type file) {
  text_streams::ungetc(ch, file, push_back_failure);
}

int string_skip(const_indexed_string str) {
  // Counted from 0 so that a string ending at INT_MAX does not overflow i.
  for (int k = 0; k < str.length(); ++k) {
    if (!latin_1::is_blank(str[str.first() + k])) return str.first() + k;
  }
  errors::raise_at(errors::end_error, {a_tigeau, 452});
}

}  // namespace enum_io::generic_aux
