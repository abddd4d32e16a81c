// The conversions between a value's position and its name, at run time, over
// a table given as its joined names and its offsets.
//
// A table holds the upper-case names of an enumeration joined in position
// order (`names`, characters numbered from 1) and, per position p, the number
// of the character where name p begins (`offsets`), plus one entry past the
// end: name p is names[offsets[p] .. offsets[p + 1] - 1]. The conversions come
// in three widths of offset entries: 8, 16 and 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "enum_io/indexed_string.h"
#include "enum_io/latin_1.h"

namespace enum_io_internal {
// A position outside a table: constraint_error "s-valenu index check failed".
[[noreturn]] void raise_bad_position();
}  // namespace enum_io_internal

namespace enum_io {

// The name at `pos`, exactly as stored, as a new string. `pos` must be a
// position of the table; one outside it, or offsets that point outside
// `names`, raise constraint_error "s-valenu index check failed".
std::string image_enumeration_8(int pos, std::string_view names,
                                std::span<const std::uint8_t> offsets);
std::string image_enumeration_16(int pos, std::string_view names,
                                 std::span<const std::uint16_t> offsets);
std::string image_enumeration_32(int pos, std::string_view names,
                                 std::span<const std::uint32_t> offsets);

// The position 0 .. num whose name `text` spells, ignoring spaces around it
// and letter case (unless it begins with an apostrophe). `text` is not
// changed. A text that is empty or all spaces raises constraint_error
// "s-valuti:59 explicit raise"; no match (or num < 0) raises constraint_error
// "s-valenu:75 explicit raise" (114 for 16-bit, 153 for 32-bit entries).
// Positions past the end of `offsets` are never searched.
int value_enumeration_8(std::string_view names, std::span<const std::uint8_t> offsets, int num,
                        std::string_view text);
int value_enumeration_16(std::string_view names, std::span<const std::uint16_t> offsets, int num,
                         std::string_view text);
int value_enumeration_32(std::string_view names, std::span<const std::uint32_t> offsets, int num,
                         std::string_view text);

// The bounds of the word in `s`, which is upper-cased in place unless it
// begins with an apostrophe. Only the space (32) is a blank here. An empty or
// all-space `s` raises constraint_error "s-valuti:59 explicit raise".
struct word_bounds {
  int first;
  int last;
};
word_bounds normalize_string(indexed_string s);

// `text` without the spaces before and after its word; raises as
// normalize_string.
std::string_view word_of(std::string_view text);

// The upper-casing of the conversions (a .. z, 224 .. 246 and 248 .. 254 to
// their capitals, any other unchanged): the Latin-1 map itself, under the
// name the vocabulary offers it by.
inline constexpr auto& to_upper = latin_1::to_upper_case;

// Whether `word` spells `name` (stored in upper case): the same length and,
// after upper-casing `word` unless it begins with an apostrophe, the same
// characters. Nothing is copied.
constexpr bool spells(std::string_view word, std::string_view name) {
  if (word.size() != name.size()) return false;
  if (!word.empty() && word[0] == '\'') return word == name;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (latin_1::to_upper_case(word[i]) != name[i]) return false;
  return true;
}

}  // namespace enum_io
