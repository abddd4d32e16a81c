// Field operations under the enumeration text I/O: keeping a field on one
// line when writing; skipping to a field, storing its characters and skipping
// blanks in a string when reading; and character primitives over the file's
// stream that carry messages of their own.
#pragma once

#include <string_view>

#include "enum_io/indexed_string.h"
#include "enum_io/latin_1.h"
#include "text_streams/held_stream.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace enum_io::generic_aux {

// The field scanner's place for a refused push-back.
inline constexpr text_streams::location kPushBackFailure{text_streams::unit::a_tigeau, 471};

// ---- Writing ----------------------------------------------------------------

// Checks that `file` is open for writing and that a field of `length`
// characters fits on one line: with a bounded line_length, a field longer
// than it raises layout_error "a-tigeau:83" and one that does not fit from
// col on starts a new line first. A null file -> status_error "s-fileio:187";
// in_file -> mode_error "s-fileio:189". Nothing is written on failure.
void check_on_one_line(text_streams::file_type file, int length);

// check_on_one_line with the length of `item`, then writes `item`.
void put_item(text_streams::file_type file, std::string_view item);

// ---- Reading ----------------------------------------------------------------

// The input primitives of the text streams with the field scanner's own
// places; they check nothing and count nothing. `file` must be open.
// getc: the next byte 0 .. 255 or EOF; read error -> device_error "a-tigeau:101".
// nextc: the same, left in the stream; read error -> "a-tigeau:401", refused
//   push-back -> "a-tigeau:471".
// ungetc: EOF is ignored; refused push-back -> device_error "a-tigeau:471".
int getc(text_streams::file_type file);
int nextc(text_streams::file_type file);
void ungetc(int ch, text_streams::file_type file);

// Skips spaces, tabs, line and page marks before a field and leaves col at
// the column of the next character, on a file checked for reading whose
// stream the caller holds. end_error "a-textio:409" when the input ends
// first (all of it consumed).
// Inline: it runs for every name read.
inline void load_skip(text_streams::file_type file, const text_streams::held_stream& stream) {
  char c;
  do {
    c = text_streams::get(file, stream);
  } while (latin_1::is_blank(c));
  stream.ungetc(static_cast<unsigned char>(c), kPushBackFailure);
  // get counted the character that is now back in the stream.
  text_streams::uncount_column(file);
}

// Counts `ch` in file's col as reading counts (text_streams::count_column)
// and stores it in `buf` after position `ptr` (buf.first() - 1 before the
// first character), or over the last character once buf is full. Returns the
// new position.
inline int store_char(text_streams::file_type file, char ch, indexed_string buf, int ptr) {
  text_streams::count_column(file);
  if (buf.empty()) return ptr;
  if (ptr < buf.last()) ++ptr;
  buf[ptr] = ch;
  return ptr;
}

// The index of the first character of `str` that is neither a space nor a
// tab; none (an empty `str` included) -> end_error "a-tigeau:452".
int string_skip(const_indexed_string str);

}  // namespace enum_io::generic_aux
