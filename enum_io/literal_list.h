// Lists of literals as a declaration writes them ("clubs, diamonds, 'x'"),
// read at compile time: one pass over the characters, a few evaluation steps
// each, so that a list of any length is read in time linear in its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "enum_io/latin_1.h"

namespace enum_io_internal {

namespace latin_1 = enum_io::latin_1;

// Bits of literal_char_class.
inline constexpr std::uint8_t literal_blank = 1;   // 32, 9
inline constexpr std::uint8_t literal_start = 2;   // A .. Z, a .. z
inline constexpr std::uint8_t literal_inner = 4;   // letters, digits, underscore
inline constexpr std::uint8_t literal_quoted = 8;  // graphic: 32 .. 126, 128 .. 255

// The classes of every code in a list of literals: names are ASCII.
inline constexpr std::array<std::uint8_t, 256> literal_char_class = [] {
  std::array<std::uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool ascii_letter = c < 128 && latin_1::is_letter(ch);
    map[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
        (latin_1::is_blank(ch) ? literal_blank : 0) | (ascii_letter ? literal_start : 0) |
        (ascii_letter || latin_1::is_digit(ch) || latin_1::is_underscore(ch) ? literal_inner : 0) |
        (latin_1::is_graphic(ch) ? literal_quoted : 0));
  }
  return map;
}();

// Walks a list of literals separated by commas, with blanks around them:
//   list    ::= literal { "," literal }
//   literal ::= letter { [ "_" ] letter_or_digit } [ "_" ] | "'" graphic "'"
// A final underscore is left out of the literal that next() gives. A
// character literal is taken whole, so "','" is one literal. The loops
// over characters test their class inline and have empty bodies, so that a
// character costs about one step of constant evaluation.
class literal_reader {
 public:
  constexpr explicit literal_reader(std::string_view list)
      : text_(list.data()), size_(list.size()) {}

  // The next literal, or an empty view at the end of the list. A malformed
  // list sets `malformed` and `fault_at`, the index where the literal at
  // fault begins, and ends the walk.
  constexpr std::string_view next() {
    if (done_) return {};
    const std::size_t first = skip_blanks(at_);
    std::size_t end = first;
    std::size_t name_end = 0;
    if (end < size_ && text_[end] == '\'') {
      if (size_ - end >= 3 && (class_of(text_[end + 1]) & literal_quoted) != 0 &&
          text_[end + 2] == '\'') {
        end += 3;
      }
    } else if (end < size_ && (class_of(text_[end]) & literal_start) != 0) {
      // Stops at a second underscore in a row, which no terminator accepts.
      for (++end;
           end < size_ && (classes_[static_cast<unsigned char>(text_[end])] & literal_inner) != 0 &&
           !(text_[end] == '_' && text_[end - 1] == '_');
           ++end) {
      }
      if (text_[end - 1] == '_') {
        // One underscore may end a literal and is no part of its name, so
        // that a keyword or a macro's name can be a name: delete_ is DELETE.
        if (end < size_ && text_[end] == '_') return refuse(first);
        name_end = end - 1;
      }
    }
    if (end == first) return refuse(first);
    if (name_end == 0) name_end = end;
    at_ = skip_blanks(end);
    if (at_ == size_) {
      done_ = true;
    } else if (text_[at_] == ',') {
      ++at_;
    } else {
      return refuse(first);
    }
    return {text_ + first, name_end - first};
  }

  bool malformed = false;
  std::size_t fault_at = 0;

 private:
  static constexpr std::uint8_t class_of(char c) {
    return literal_char_class[static_cast<unsigned char>(c)];
  }
  constexpr std::size_t skip_blanks(std::size_t at) const {
    for (; at < size_ && (classes_[static_cast<unsigned char>(text_[at])] & literal_blank) != 0;
         ++at) {
    }
    return at;
  }
  constexpr std::string_view refuse(std::size_t first) {
    malformed = true;
    fault_at = first;
    done_ = true;
    return {};
  }

  const char* text_;
  const std::uint8_t* classes_ = literal_char_class.data();
  std::size_t size_;
  std::size_t at_ = 0;
  bool done_ = false;
};

// The length of the literal written at `first` in `list`: up to the next comma
// or the end, without the blanks before it.
constexpr std::size_t literal_extent(std::string_view list, std::size_t first) {
  std::size_t end = first;
  for (; end < list.size() && list[end] != ','; ++end) {
  }
  for (; end > first &&
         (literal_char_class[static_cast<unsigned char>(list[end - 1])] & literal_blank) != 0;
       --end) {
  }
  return end - first;
}

// What one pass learns of a list: the number of its literals, the length of
// their names joined and of the longest, and whether the list is well formed;
// when it is not, where the literal at fault begins and its length, up to the
// next comma (none when a literal is missing there).
struct literal_list_shape {
  std::size_t count = 0;
  std::size_t names_length = 0;
  std::size_t longest = 0;
  bool well_formed = true;
  std::size_t fault_at = 0;
  std::size_t fault_length = 0;
};

// The shape of `list`: one pass over the list.
constexpr literal_list_shape measure_list(std::string_view list) {
  literal_list_shape shape;
  literal_reader reader(list);
  for (std::string_view literal = reader.next(); !literal.empty(); literal = reader.next()) {
    ++shape.count;
    shape.names_length += literal.size();
    if (literal.size() > shape.longest) shape.longest = literal.size();
  }
  shape.well_formed = !reader.malformed;
  if (!shape.well_formed) {
    shape.fault_at = reader.fault_at;
    shape.fault_length = literal_extent(list, shape.fault_at);
  }
  return shape;
}

}  // namespace enum_io_internal
