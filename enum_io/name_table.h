// Name tables of enumerations, built at compile time from the list of their
// literals, and the conversions over them.
//
// A table holds the names and offsets that the conversions of conversions.h
// take (the upper-case names joined in position order, and where each
// begins), in the narrowest width of offset entries that holds them. The
// list is read in linear passes (literal_list.h); the table holds the index
// that finds a name (name_index.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "enum_io/conversions.h"
#include "enum_io/fixed_string.h"
#include "enum_io/latin_1.h"
#include "enum_io/literal_list.h"
#include "enum_io/name_index.h"

namespace enum_io {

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

  // The slots of the index of the names (name_index.h).
  static constexpr enum_io_internal::name_hash_shape index_shape =
      enum_io_internal::name_hash_shape::for_count(Count);

  std::array<char, Length> names;
  std::array<Offset, Count + 1> offsets;
  int longest;  // the length of the longest name
  // Per slot of the index, a position + 1, or 0 when the slot is free.
  std::array<offset_for<Count>, index_shape.slots> slots;

  constexpr std::string_view names_view() const { return {names.data(), names.size()}; }
  constexpr std::span<const Offset> offsets_view() const { return offsets; }
  // The name at `pos`, which must be a position of the table.
  constexpr std::string_view name(int pos) const {
    const auto at = static_cast<std::size_t>(pos);
    return {names.data() + (offsets[at] - 1u),
            static_cast<std::size_t>(offsets[at + 1] - offsets[at])};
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

}  // namespace enum_io

namespace enum_io_internal {

using enum_io::fixed_string;
using enum_io::name_table;
using enum_io::offset_for;

// A list of literals given as a string literal, in the form the builder
// takes: a type whose member `text` is the list's characters.
template <fixed_string literals>
struct literal_string {
  static constexpr const auto& text = literals.text;
};

// The characters of List::text without its closing null.
template <typename List>
constexpr std::string_view list_text() {
  return {List::text, sizeof(List::text) - 1};
}

// Whether the character at `i` of a well-formed `list` is past its literal:
// the list's end, or a blank or comma after it. An underscore right before
// it is no part of the name.
constexpr bool ends_literal(std::string_view list, std::size_t i) {
  return i == list.size() ||
         (literal_char_class[static_cast<unsigned char>(list[i])] & literal_inner) == 0;
}

// A table, and whether its names are distinct.
template <typename Table>
struct built_table {
  Table table;
  bool distinct;
  std::size_t duplicate_at = 0;  // where the first literal with an earlier name begins
};

// The table of a well-formed `list` of Table::count literals whose longest
// is `longest`, in one pass: each character is stored as it is read, each
// name entered in the index once stored.
template <typename Table>
constexpr built_table<Table> build_name_table(std::string_view list, std::size_t longest) {
  using offset = typename Table::offset_type;
  built_table<Table> built{{}, true, 0};
  Table& table = built.table;
  table.longest = static_cast<int>(longest);
  // The index filled in order first: a compiler may hold a large constant
  // array as runs, which writes out of order would split one at a time. In
  // blocks, as g++ allows a loop 262,144 turns.
  auto* const slots = table.slots.data();
  constexpr std::size_t block = 1024;
  for (std::size_t from = 0; from < Table::index_shape.slots; from += block) {
    for (std::size_t s = from; s < from + block && s < Table::index_shape.slots; ++s) slots[s] = 0;
  }
  char* const names = table.names.data();
  offset* const offsets = table.offsets.data();
  const char* text = list.data();
  const std::size_t size = list.size();
  const std::uint8_t* const classes = literal_char_class.data();
  const unsigned char* const upper = latin_1::upper_case_map.data();
  std::size_t i = 0;   // in the list
  std::size_t at = 0;  // in the names
  for (std::size_t pos = 0; pos < static_cast<std::size_t>(Table::count); ++pos) {
    for (; (classes[static_cast<unsigned char>(text[i])] & literal_blank) != 0; ++i) {
    }
    const std::size_t written_at = i;
    const std::size_t first = at;
    if (text[i] == '\'') {
      for (const std::size_t end = i + 3; i < end; ++i, ++at) names[at] = text[i];
    } else {
      for (; i < size && (classes[static_cast<unsigned char>(text[i])] & literal_inner) != 0 &&
             !(text[i] == '_' && ends_literal(list, i + 1));
           ++i, ++at) {
        names[at] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
      }
    }
    for (; i < size && text[i] != ','; ++i) {
    }
    ++i;
    offsets[pos] = static_cast<offset>(first + 1);
    const std::string_view name(names + first, at - first);
    const auto same = [&table, name](std::size_t other) {
      return table.name(static_cast<int>(other)) == name;
    };
    if (!enter_name(slots, Table::index_shape, hash_name(name), pos, same) && built.distinct) {
      built.distinct = false;
      built.duplicate_at = written_at;
    }
  }
  offsets[Table::count] = static_cast<offset>(at + 1);
  return built;
}

// The passes of a build, each a constant of its own: evaluated once, each
// within its own limits of constant evaluation.
template <typename List>
inline constexpr literal_list_shape list_shape = measure_list(list_text<List>());

template <typename List, const literal_list_shape& shape = list_shape<List>>
using table_for = name_table<offset_for<shape.names_length + 1>, shape.names_length, shape.count>;

template <typename List>
inline constexpr built_table<table_for<List>> built_list =
    build_name_table<table_for<List>>(list_text<List>(), list_shape<List>.longest);

// The errors of a list the build refuses, one for each: the two that name a
// literal instantiate a class with its characters as template arguments,
// which the compilers show quoted one by one ('7', 'u', 'p') in the
// error. At most max_named_length characters are named.
inline constexpr std::size_t max_named_length = 64;

template <char...>
inline constexpr bool refused_literal = false;

template <char... literal>
struct malformed_literal {
  static_assert(refused_literal<literal...>,
                "this literal is malformed: each literal is a letter followed by letters, digits "
                "and single underscores (one more may end it, and is no part of the name: "
                "delete_ is DELETE), or a character literal such as 'x', and the literals are "
                "separated by commas");
};

template <char... literal>
struct duplicate_literal {
  static_assert(refused_literal<literal...>,
                "this literal has the same name as one before it (names are upper-cased, and "
                "a final underscore is no part of a name)");
};

// Refusal of the characters of List's literal written at `at`: the type
// alone, whose alignment make_name_table asks for, so that the class is
// instantiated and its error given, and nothing else fails.
template <template <char...> class Refusal, typename List, std::size_t at, std::size_t... i>
Refusal<list_text<List>()[at + i]...> refusal_of(std::index_sequence<i...> characters);

constexpr std::size_t named_length(std::string_view list, std::size_t at) {
  const std::size_t length = literal_extent(list, at);
  return length < max_named_length ? length : max_named_length;
}

template <template <char...> class Refusal, typename List, std::size_t at>
using refusal_for = decltype(refusal_of<Refusal, List, at>(
    std::make_index_sequence<named_length(list_text<List>(), at)>{}));

// The table a refused list gives, so that its declaration goes on without
// errors of its own: one literal.
struct refused_list {
  static constexpr char text[] = "refused";
};
consteval const auto& refused_table() {
  return built_list<refused_list>.table;
}

}  // namespace enum_io_internal

namespace enum_io {

// The name table of the list of literals List::text (a character array),
// such as "clubs, diamonds, hearts" or "'a', 'b', none": names upper-cased
// (character literals kept as written), offsets in the narrowest width that
// holds them, and the index of the names. The list is read twice: for its
// shape, then for the table.
// A list the build refuses stops it with one error, which says why: a literal
// that is malformed, or has the same name as one before it, is named in the
// error (malformed_literal<'7', 'u', 'p'>, duplicate_literal<...>); the others
// are a literal missing between commas and a list with no literal.
template <typename List>
consteval auto make_name_table() {
  namespace in = enum_io_internal;
  constexpr const in::literal_list_shape& shape = in::list_shape<List>;
  constexpr std::string_view list = in::list_text<List>();
  if constexpr (!shape.well_formed && shape.count == 0 && shape.fault_length == 0 &&
                shape.fault_at == list.size()) {
    static_assert(shape.count >= 1, "an enumeration has at least one literal");
    return in::refused_table();
  } else if constexpr (!shape.well_formed && shape.fault_length == 0) {
    static_assert(shape.fault_length > 0,
                  "a literal is missing: the list has a comma at its start, at its end or "
                  "twice in a row");
    return in::refused_table();
  } else if constexpr (!shape.well_formed) {
    static_assert(
        alignof(in::refusal_for<in::malformed_literal, List, in::list_shape<List>.fault_at>) > 0);
    return in::refused_table();
  } else if constexpr (shape.names_length + 1 > 0xFFFFFFFFu) {
    static_assert(shape.names_length + 1 <= 0xFFFFFFFFu, "the names do not fit 32-bit offsets");
    return in::refused_table();
  } else if constexpr (!in::built_list<List>.distinct) {
    static_assert(
        alignof(in::refusal_for<in::duplicate_literal, List, in::built_list<List>.duplicate_at>) >
        0);
    return in::refused_table();
  } else {
    return in::built_list<List>.table;
  }
}

// The same for a list written as a string literal: make_name_table<"a, b">().
template <fixed_string literals>
consteval auto make_name_table() {
  return make_name_table<enum_io_internal::literal_string<literals>>();
}

}  // namespace enum_io
