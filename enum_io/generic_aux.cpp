// Field operations under the enumeration text I/O.
#include "enum_io/generic_aux.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "enum_io/latin_1.h"
#include "errors/errors.h"
#include "text_streams/text_io.h"

namespace enum_io::generic_aux {

using text_streams::file_type;

void check_on_one_line(file_type file, int length) {
  text_streams::check_write_status(file);
  if (file->line_length == 0) return;
  if (length > file->line_length) errors::raise_exception(errors::layout_error, "a-tigeau:83");
  // Wider arithmetic: col and line_length may both be near their maximum.
  if (std::int64_t{file->col} + length > std::int64_t{file->line_length} + 1) {
    text_streams::new_line(file, 1);
  }
}

void put_item(file_type file, std::string_view item) {
  check_on_one_line(file, static_cast<int>(item.size()));
  text_streams::put(file, item);
}

int getc(file_type file) {
  int ch = std::fgetc(file->stream);
  if (ch == EOF && std::ferror(file->stream) != 0) {
    errors::raise_exception(errors::device_error, "a-tigeau:101");
  }
  return ch;
}

int nextc(file_type file) {
  int ch = std::fgetc(file->stream);
  if (ch == EOF) {
    if (std::ferror(file->stream) != 0) {
      errors::raise_exception(errors::device_error, "a-tigeau:401");
    }
    return ch;
  }
  if (std::ungetc(ch, file->stream) == EOF) {
    errors::raise_exception(errors::device_error, "a-tigeau:471");
  }
  return ch;
}

void ungetc(int ch, file_type file) {
  if (ch == EOF) return;
  if (std::ungetc(ch, file->stream) == EOF) {
    errors::raise_exception(errors::device_error, "a-tigeau:471");
  }
}

void load_skip(file_type file) {
  text_streams::check_read_status(file);
  char c;
  do {
    c = text_streams::get(file);
  } while (latin_1::is_blank(c));
  generic_aux::ungetc(static_cast<unsigned char>(c), file);
  // get counted the character that is now back in the stream.
  file->col -= 1;
}

int store_char(file_type file, char ch, indexed_string buf, int ptr) {
  if (file->col < INT_MAX) file->col += 1;
  if (buf.empty()) return ptr;
  if (ptr < buf.last()) ++ptr;
  buf[ptr] = ch;
  return ptr;
}

int string_skip(const_indexed_string str) {
  // Counted from 0 so that a string ending at INT_MAX does not overflow i.
  for (int k = 0; k < str.length(); ++k) {
    if (!latin_1::is_blank(str[str.first() + k])) return str.first() + k;
  }
  errors::raise_exception(errors::end_error, "a-tigeau:452");
}

}  // namespace enum_io::generic_aux
