// The index of a name table: a word finds its name whatever its length (the
// hash takes one to three characters, then four at a time with an
// overlapping last four) and letter case, and nothing else finds one.
#include "enum_io/name_index.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "enum_io/name_table.h"

namespace {

inline constexpr auto lengths = enum_io::make_name_table<
    "a, bB, c_c, dddd, e2345, ffffff, g234567, hhhhhhhh, i23456789, 'x', ':', a1, ab">();

struct find_case {
  std::string_view word;
  int position;  // or -1: no name
};
constexpr find_case finds[] = {
    {"a", 0},         {"A", 0},       {"bb", 1},        {"Bb", 1},          {"C_C", 2},
    {"dDdD", 3},      {"E2345", 4},   {"FFFFFF", 5},    {"g234567", 6},     {"hhhhHHHH", 7},
    {"I23456789", 8}, {"'x'", 9},     {"':'", 10},      {"A1", 11},         {"aB", 12},
    {"'X'", -1},  // a character literal keeps its case
    {"b", -1},        {"bbb", -1},    {"c-c", -1},      {"ddd", -1},        {"ddddd", -1},
    {"e2346", -1},    {"e2345 ", -1}, {"i2345678", -1}, {"i234567890", -1},  // longer than any name
    {"a\x11", -1},  // hashes as "a1" does, but spells another word
    {"", -1},
};

// Words that differ from a name in bit 5 alone, where the name has no
// letter, or that hold a Latin-1 letter where it has an ASCII one; the
// hash, which clears bit 5, takes the first ones to the name.
constexpr find_case near_finds[] = {
    {"E\022345", -1}, {"c\177c", -1},  {"dDd\304", -1},
    {"\344ddd", -1},  {"hhhhHHHh", 7}, {"G234567", 6},  // the overlapping last four
};

TEST(name_index, finds_each_name_in_any_letter_case_and_nothing_else) {
  for (const auto& table :
       {std::span<const find_case>(finds), std::span<const find_case>(near_finds)}) {
    for (const find_case& c : table) {
      EXPECT_EQ(enum_io::find_name<lengths>(c.word), c.position) << '"' << c.word << '"';
    }
  }
}

// A word stored in upper case, as the file scanner stores it, finds its name
// by its bytes: whatever its length, and only when every byte is the name's.
TEST(name_index, a_word_in_upper_case_finds_its_name_by_its_bytes) {
  for (int pos = 0; pos < lengths.count; ++pos) {
    EXPECT_EQ(enum_io::find_upper_name<lengths>(lengths.name(pos)), pos) << pos;
  }
  constexpr std::string_view misses[] = {
      "bb",  // not in upper case
      "B",       "BBB",      "DDDE",       "DDDDD",     "E2344", "F2FFFF",
      "G234568", "HHHHHHHI", "I23456780",  "J23456789",  // each byte of each length compared
      "'X'",     "",         "I234567890",
  };
  for (std::string_view word : misses) {
    EXPECT_EQ(enum_io::find_upper_name<lengths>(word), -1) << '"' << word << '"';
  }
}

// A word and its upper-case form hash alike; the hash needs no upper-casing.
TEST(name_index, a_word_hashes_as_its_upper_case_form) {
  constexpr std::string_view pairs[][2] = {
      {"w00017", "W00017"}, {"queen", "QUEEN"}, {"a", "A"}, {"k\xE9z", "K\xC9Z"}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(enum_io_internal::hash_name(pair[0]), enum_io_internal::hash_name(pair[1]))
        << pair[0];
  }
}

}  // namespace
