// Name tables of enumerations, built at compile time, and the conversions
// between a value's position and its name.
//
// A table holds the upper-case names of an enumeration joined in position
// order (`names`, characters numbered from 1) and, per position p, the number
// of the character where name p begins (`offsets`), plus one entry past the
// end: name p is names[offsets[p] .. offsets[p + 1] - 1]. The conversions come
// in three widths of offset entries: 8, 16 and 32 bits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "enum_io/indexed_string.h"
#include "enum_io/latin_1.h"

namespace enum_io {

// ---- The conversions --------------------------------------------------------

namespace enum_io_internal {
// A position outside a table: constraint_error "s-valenu index check failed".
[[noreturn]] void raise_bad_position();
}  // namespace enum_io_internal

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

// a .. z, 224 .. 246 and 248 .. 254 to their capitals; any other unchanged.
constexpr char to_upper(char c) {
  return latin_1::to_upper_case(c);
}

// Whether `word` spells `name` (stored in upper case): the same length and,
// after upper-casing `word` unless it begins with an apostrophe, the same
// characters. Nothing is copied.
constexpr bool spells(std::string_view word, std::string_view name) {
  if (word.size() != name.size()) return false;
  if (!word.empty() && word[0] == '\'') return word == name;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (to_upper(word[i]) != name[i]) return false;
  return true;
}

// ---- Tables built at compile time -------------------------------------------

// A string literal usable as a template argument.
template <std::size_t N>
struct fixed_string {
  char text[N];

  constexpr fixed_string(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The narrowest unsigned entry that holds every offset up to `max_entry`.
template <std::uint64_t max_entry>
using offset_for =
    std::conditional_t<max_entry <= 0xFF, std::uint8_t,
                       std::conditional_t<max_entry <= 0xFFFF, std::uint16_t, std::uint32_t>>;

// The narrowest unsigned type that stores the positions 0 .. count - 1 of an
// enumeration of `count` literals.
template <std::uint64_t count>
using position_for = offset_for<count - 1>;

// A table of `Count` names of `Length` characters in all.
template <typename Offset, std::size_t Length, std::size_t Count>
struct name_table {
  using offset_type = Offset;
  static constexpr int count = static_cast<int>(Count);
  static constexpr int last_position = static_cast<int>(Count) - 1;

  std::array<char, Length> names;
  std::array<Offset, Count + 1> offsets;
  int longest;  // the length of the longest name

  constexpr std::string_view names_view() const { return {names.data(), names.size()}; }
  constexpr std::span<const Offset> offsets_view() const { return offsets; }
  // The name at `pos`, which must be a position of the table.
  constexpr std::string_view name(int pos) const {
    const auto at = static_cast<std::size_t>(pos);
    return names_view().substr(offsets[at] - 1u, offsets[at + 1] - offsets[at]);
  }
  // The same for any `pos`: one outside the table raises as
  // image_enumeration.
  constexpr std::string_view checked_name(int pos) const {
    if (pos < 0 || pos > last_position) enum_io_internal::raise_bad_position();
    return name(pos);
  }
};

// The name at `pos` and the position of `text`, with the conversion that
// matches the table's entry width.
template <typename Table>
std::string image_enumeration(int pos, const Table& table) {
  using offset = typename Table::offset_type;
  if constexpr (std::is_same_v<offset, std::uint8_t>) {
    return image_enumeration_8(pos, table.names_view(), table.offsets_view());
  } else if constexpr (std::is_same_v<offset, std::uint16_t>) {
    return image_enumeration_16(pos, table.names_view(), table.offsets_view());
  } else {
    return image_enumeration_32(pos, table.names_view(), table.offsets_view());
  }
}
template <typename Table>
int value_enumeration(const Table& table, std::string_view text) {
  using offset = typename Table::offset_type;
  if constexpr (std::is_same_v<offset, std::uint8_t>) {
    return value_enumeration_8(table.names_view(), table.offsets_view(), Table::last_position,
                               text);
  } else if constexpr (std::is_same_v<offset, std::uint16_t>) {
    return value_enumeration_16(table.names_view(), table.offsets_view(), Table::last_position,
                                text);
  } else {
    return value_enumeration_32(table.names_view(), table.offsets_view(), Table::last_position,
                                text);
  }
}

namespace enum_io_internal {

// Walks a list of literals separated by commas, with blanks around them:
//   list    ::= literal { "," literal }
//   literal ::= letter { [ "_" ] letter_or_digit } | "'" graphic "'"
// A character literal is taken whole, so "','" is one literal.
class literal_reader {
 public:
  constexpr explicit literal_reader(std::string_view list) : rest_(list) {}

  // The next literal, or an empty view at the end of the list. A malformed
  // list sets `malformed` and ends the walk.
  constexpr std::string_view next() {
    if (done_) return {};
    skip_blanks();
    std::size_t length = 0;
    if (!rest_.empty() && rest_[0] == '\'') {
      length = rest_.size() >= 3 && latin_1::is_graphic(rest_[1]) && rest_[2] == '\'' ? 3 : 0;
    } else {
      while (length < rest_.size() && rest_[length] != ',' && !latin_1::is_blank(rest_[length]))
        ++length;
    }
    std::string_view literal = rest_.substr(0, length);
    rest_.remove_prefix(length);
    skip_blanks();
    if (rest_.empty()) {
      done_ = true;
    } else if (rest_[0] == ',') {
      rest_.remove_prefix(1);
    } else {
      malformed = true;
    }
    if (!is_name(literal)) malformed = true;
    if (malformed) {
      done_ = true;
      return {};
    }
    return literal;
  }

  bool malformed = false;

 private:
  constexpr void skip_blanks() {
    while (!rest_.empty() && latin_1::is_blank(rest_[0])) rest_.remove_prefix(1);
  }
  static constexpr bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  static constexpr bool is_name(std::string_view s) {
    if (s.size() == 3 && s[0] == '\'') return true;
    if (s.empty() || !is_ascii_letter(s[0]) || s.back() == '_') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
      bool ok =
          is_ascii_letter(s[i]) || latin_1::is_digit(s[i]) || (s[i] == '_' && s[i - 1] != '_');
      if (!ok) return false;
    }
    return true;
  }

  std::string_view rest_;
  bool done_ = false;
};

// The stored form of a literal: a name in upper case, a character literal as
// written.
constexpr char stored_char(std::string_view literal, std::size_t i) {
  return literal[0] == '\'' ? literal[i] : to_upper(literal[i]);
}

struct literal_list_shape {
  std::size_t count = 0;
  std::size_t names_length = 0;
  std::size_t longest = 0;
  bool well_formed = true;
  bool distinct = true;
};

// Whether no two literals have the same stored form. The stored forms are
// sorted, so that any two that match are neighbours: a long list costs
// n log n comparisons, not n².
constexpr bool all_distinct(const std::vector<std::string_view>& literals) {
  std::vector<char> chars;
  for (std::string_view literal : literals)
    for (std::size_t i = 0; i < literal.size(); ++i) chars.push_back(stored_char(literal, i));
  std::vector<std::string_view> stored;
  std::size_t at = 0;
  for (std::string_view literal : literals) {
    stored.emplace_back(chars.data() + at, literal.size());
    at += literal.size();
  }
  std::sort(stored.begin(), stored.end());
  return std::adjacent_find(stored.begin(), stored.end()) == stored.end();
}

constexpr literal_list_shape shape_of(std::string_view list) {
  literal_list_shape shape;
  std::vector<std::string_view> literals;
  literal_reader reader(list);
  for (std::string_view literal = reader.next(); !literal.empty(); literal = reader.next()) {
    literals.push_back(literal);
    shape.names_length += literal.size();
    shape.longest = std::max(shape.longest, literal.size());
  }
  shape.count = literals.size();
  shape.well_formed = !reader.malformed;
  shape.distinct = all_distinct(literals);
  return shape;
}

}  // namespace enum_io_internal

// The name table of a list of literals, such as "clubs, diamonds, hearts" or
// "'a', 'b', none": names upper-cased (character literals kept as written),
// offsets in the narrowest width that holds them.
template <fixed_string literals>
consteval auto make_name_table() {
  constexpr enum_io_internal::literal_list_shape shape =
      enum_io_internal::shape_of(literals.view());
  static_assert(shape.well_formed,
                "each literal is a letter followed by letters, digits and single underscores, "
                "or a character literal such as 'x', and they are separated by commas");
  static_assert(shape.distinct, "two literals have the same name when upper-cased");
  static_assert(shape.count >= 1, "an enumeration has at least one literal");
  static_assert(shape.names_length + 1 <= 0xFFFFFFFFu, "the names do not fit 32-bit offsets");

  using offset = offset_for<shape.names_length + 1>;
  static_assert(shape.names_length + 1 <= std::numeric_limits<offset>::max());
  name_table<offset, shape.names_length, shape.count> table{};
  table.longest = static_cast<int>(shape.longest);
  enum_io_internal::literal_reader reader(literals.view());
  std::size_t at = 0;
  for (std::size_t pos = 0; pos < shape.count; ++pos) {
    std::string_view literal = reader.next();
    table.offsets[pos] = static_cast<offset>(at + 1);
    for (std::size_t i = 0; i < literal.size(); ++i)
      table.names[at++] = enum_io_internal::stored_char(literal, i);
  }
  table.offsets[shape.count] = static_cast<offset>(at + 1);
  return table;
}

// ---- Looking a word up in a table built at compile time ---------------------

// The positions of a table's names grouped by length: the names of length n
// are at positions[starts[n] .. starts[n + 1] - 1], in position order, and
// heads[k] is the first character of the name at positions[k].
template <std::size_t Count, std::size_t Longest>
struct length_index {
  std::array<position_for<Count>, Count> positions;
  std::array<char, Count> heads;
  std::array<offset_for<Count>, Longest + 2> starts;
};

template <const auto& table>
consteval auto make_length_index() {
  constexpr std::size_t longest = static_cast<std::size_t>(table.longest);
  length_index<static_cast<std::size_t>(table.count), longest> index{};
  // Counted by length, then placed in position order: linear in the names.
  for (int pos = 0; pos < table.count; ++pos) ++index.starts[table.name(pos).size() + 1];
  for (std::size_t length = 1; length <= longest + 1; ++length)
    index.starts[length] += index.starts[length - 1];
  auto next = index.starts;
  for (int pos = 0; pos < table.count; ++pos) {
    const std::string_view name = table.name(pos);
    const std::size_t at = next[name.size()]++;
    index.heads[at] = name[0];
    index.positions[at] = static_cast<position_for<table.count>>(pos);
  }
  return index;
}

template <const auto& table>
inline constexpr auto length_index_of = make_length_index<table>();

// The position of the name that `word` spells (see `spells`), or -1. Only
// the names of the word's length and first character are compared; nothing
// is copied. (An apostrophe is its own capital, so to_upper serves for a
// character literal too.)
template <const auto& table>
int find_name(std::string_view word) {
  constexpr const auto& index = length_index_of<table>;
  if (word.empty() || word.size() > static_cast<std::size_t>(table.longest)) return -1;
  const char head = to_upper(word[0]);
  for (std::size_t k = index.starts[word.size()]; k < index.starts[word.size() + 1]; ++k) {
    if (index.heads[k] == head && spells(word, table.name(index.positions[k]))) {
      return index.positions[k];
    }
  }
  return -1;
}

}  // namespace enum_io
