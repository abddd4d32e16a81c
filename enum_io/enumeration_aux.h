// Writing and scanning enumeration names as plain strings, for any type: the
// letter case, the field width, writing into a string; the scanners of a name
// in a text file and in a string. The reads of a word are in
// reading_words.cpp, the writes of a name in writing_names.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "enum_io/indexed_string.h"
#include "text_streams/text_file.h"

namespace enum_io {

// The width of a field in characters, 0 .. 255. A width outside that range
// raises constraint_error "enum_io range check failed" where it is converted,
// instead of wrapping round to another width.
class field {
 public:
  constexpr field(int width) : width_(checked(width)) {}  // implicit: widths are plain ints
  constexpr operator int() const { return width_; }

 private:
  static constexpr std::uint8_t checked(int width) {
    if (width < 0 || width > 255) enum_io_internal::raise_bad_bounds();
    return static_cast<std::uint8_t>(width);
  }
  std::uint8_t width_;
};

// The letter case a name is written in.
enum class type_set : std::uint8_t { lower_case = 0, upper_case = 1 };

namespace enumeration_aux {

// The source unit of the writers' and the string scanner's location messages.
inline constexpr const char* a_tienau = "a-tienau";

// ---- Writing ----------------------------------------------------------------

// Writes `item` at the left of a field of max(width, length) characters,
// lower-cased when `set` is lower_case and `item` does not begin with an
// apostrophe; blanks fill the field after it. Raises as
// generic_aux::check_on_one_line before anything is written; the blanks go
// through the character put and may start a new line by themselves. `room`
// (at least as long as `item`) holds the lower-cased name, so that no write
// allocates; a shorter room, when the name is to be lowered, raises
// constraint_error "a-tienau:43 range check failed" before anything else.
void put(text_streams::file_type file, std::string_view item, field width, type_set set,
         std::span<char> room);

// Writes `item` at the left of `to` (letter case as above) and fills the rest
// of `to` with blanks. An item longer than `to` raises layout_error
// "a-tienau:165" and leaves `to` unchanged.
void puts(indexed_string to, std::string_view item, type_set set);

// ---- Reading ----------------------------------------------------------------

// What get_enum_lit took: `buflen` characters left in buf, of a word of
// `length` characters (more than buf holds when the word ran past it).
struct enum_lit_read {
  int buflen;
  std::int64_t length;
};

// Skips blanks and terminators (load_skip), then reads one word from `file`
// into `buf`, numbered from buf.first():
//   word ::= letter { letter | digit | "_" }     -- upper-cased; ends before
//                                                   a second "_" in a row
//          | "'" [ graphic [ "'" ] ]             -- kept as read
// The character that ends a word is pushed back. A first character that is
// neither a letter nor an apostrophe is pushed back and the word is empty.
// Every character taken adds 1 to col. Raises as check_read_status and load_skip.
enum_lit_read get_enum_lit(text_streams::file_type file, indexed_string buf);

// The first and last index of the first word of `from` (same word form as
// above, or exactly "'" graphic "'"), without copying it. Raises end_error
// "a-tigeau:452" when `from` holds only blanks, and data_error "a-tienau:210",
// "a-tienau:219", "a-tienau:229" for broken character literals and
// "a-tienau:239" for a first character that starts no word.
struct enum_lit_bounds {
  int start;
  int stop;
};
enum_lit_bounds scan_enum_lit(const_indexed_string from);

}  // namespace enumeration_aux

// Goes past a word that a read refused, so that a loop which catches the
// data_error and reads on comes to an end. A read that refuses a word leaves
// in the input what it did not take: a word that starts with no letter or
// apostrophe ("7up", the "," of "red, blue", "__x") stays there whole, and a
// read again refuses it again. This takes the characters from where `file`
// stands up to the next space, tab, line mark, page mark (regular files) or
// the end of the input, counts them in col and gives their number: "7up" and
// "," go, and after a refused word of letters, which the read took, nothing
// goes (the next blank stands there). Words are told apart by blanks: in
// "purple,blue" the read takes "purple" and this ",blue". Raises as
// check_read_status; a failed read is device_error "a-textio:778".
std::int64_t skip_refused_word(text_streams::file_type file);
// The same on the current input.
std::int64_t skip_refused_word();

}  // namespace enum_io
