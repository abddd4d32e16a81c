// Field operations under the enumeration text I/O: keeping a field on one
// line when writing; skipping to a field, storing its characters and skipping
// blanks in a string when reading; and character primitives over the file's
// stream that carry messages of their own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "enum_io/indexed_string.h"
#include "enum_io/latin_1.h"
#include "errors/location.h"
#include "text_streams/held_stream.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace enum_io::generic_aux {

// The source unit of the field operations' location messages, and the field
// scanner's place for a refused push-back.
inline constexpr const char* a_tigeau = "a-tigeau";
inline constexpr errors::location push_back_failure{a_tigeau, 471};

// ---- Writing ----------------------------------------------------------------

// Checks that `file` is open for writing and that a field of `length`
// characters fits on one line: with a bounded line_length, a field longer
// than a line holds (text_streams::line_bound, the bound the writer breaks
// lines at) raises layout_error "a-tigeau:83" and one that does not fit from
// col on starts a new line first, so that the field is written whole. A null file -> status_error
// "s-fileio:187"; in_file -> mode_error "s-fileio:189". Nothing is written on failure.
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

// Skips spaces, tabs, line and page marks before a field, on a file checked
// for reading whose stream the caller holds, and gives the character after
// them, left in the stream, with col at its column. end_error "a-textio:409"
// when the input ends first (all of it consumed). Each character is looked at
// once. Inline: it runs for every name read.
inline int load_skip(text_streams::file_type file, const text_streams::held_stream& stream) {
  return text_streams::next_kept(
      file, stream, [](int ch) { return latin_1::is_blank(ch); }, push_back_failure);
}

// The characters of a field as they are taken: each adds 1 to the file's col
// (text_streams::count_column) and is stored in `buf` after the ones before,
// or over the last one once buf is full. Inline, with plain offsets: it runs
// for every character of a name.
class field_store {
 public:
  explicit field_store(indexed_string buf)
      : out_(buf.empty() ? nullptr : &buf[buf.first()]), room_(buf.empty() ? 0 : buf.length()) {}

  void store(text_streams::file_type file, char ch) {
    text_streams::count_column(file);
    if (room_ > 0) out_[taken_ < room_ ? taken_ : room_ - 1] = ch;
    ++taken_;
  }
  // Stores the leading characters of `bytes` for which `continues(c,
  // before)` is true, `before` being the character stored last (0 before the
  // first, and carried from one call to the next), each through `map` (a
  // table of 256), and gives their number; the caller counts them
  // (text_streams::count_columns). One pass, in registers: it runs for every
  // character of a name.
  template <typename Continues>
  std::size_t store_while(std::string_view bytes, char& before, Continues continues,
                          const std::array<unsigned char, 256>& map) {
    const char* const in = bytes.data();
    const std::size_t size = bytes.size();
    char* const out = out_;
    const std::int64_t room = room_;
    std::int64_t taken = taken_;
    char last = before;
    std::size_t k = 0;
    for (; k < size; ++k) {
      const char c = in[k];
      if (!continues(c, last)) break;
      if (room > 0)
        out[taken < room ? taken : room - 1] =
            static_cast<char>(map[static_cast<unsigned char>(c)]);
      ++taken;
      last = c;
    }
    before = last;
    taken_ = taken;
    return k;
  }
  // The characters held in buf, from buf.first().
  int kept() const { return taken_ < room_ ? static_cast<int>(taken_) : room_; }
  // Every character stored, those past buf's end included.
  std::int64_t taken() const { return taken_; }

 private:
  char* out_;
  int room_;
  std::int64_t taken_ = 0;
};

// The index of the first character of `str` that is neither a space nor a
// tab; none (an empty `str` included) -> end_error "a-tigeau:452".
int string_skip(const_indexed_string str);

}  // namespace enum_io::generic_aux
