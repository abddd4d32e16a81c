// The Latin-1 character classes and case maps.
#include "enum_io/latin_1.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace enum_io::latin_1;

// One code and the answer expected from each class test. The code is an int so that EOF and 256,
// which belong to no class, can stand beside 0 to 255.
struct class_case {
  int code;
  // The classes overlap: 32 is both blank and graphic, while the tab, 9, is blank only.
  bool blank, letter, digit, underscore, apostrophe, graphic;
};

// The borders of every class, and the codes that look like letters but are not.
constexpr class_case classes[] = {
    //  code  blank  letter digit  under  apos   graphic
    {EOF, false, false, false, false, false, false},
    {0, false, false, false, false, false, false},
    {9, true, false, false, false, false, false},
    {10, false, false, false, false, false, false},
    {12, false, false, false, false, false, false},
    {31, false, false, false, false, false, false},
    {32, true, false, false, false, false, true},
    {39, false, false, false, false, true, true},
    {47, false, false, false, false, false, true},
    {48, false, false, true, false, false, true},
    {57, false, false, true, false, false, true},
    {64, false, false, false, false, false, true},
    {65, false, true, false, false, false, true},
    {90, false, true, false, false, false, true},
    {95, false, false, false, true, false, true},
    {96, false, false, false, false, false, true},
    {97, false, true, false, false, false, true},
    {122, false, true, false, false, false, true},
    {126, false, false, false, false, false, true},
    {127, false, false, false, false, false, false},
    {128, false, false, false, false, false, true},
    {160, false, false, false, false, false, true},
    {170, false, false, false, false, false, true},
    {181, false, false, false, false, false, true},
    {186, false, false, false, false, false, true},
    {191, false, false, false, false, false, true},
    {192, false, true, false, false, false, true},
    {214, false, true, false, false, false, true},
    {215, false, false, false, false, false, true},
    {216, false, true, false, false, false, true},
    {223, false, true, false, false, false, true},
    {246, false, true, false, false, false, true},
    {247, false, false, false, false, false, true},
    {248, false, true, false, false, false, true},
    {255, false, true, false, false, false, true},
    {256, false, false, false, false, false, false},
};

// Every row checks all six tests, so a range one code too wide or too narrow shows up. 215 and 247
// matter most: they are the multiplication and division signs, each in the middle of a run of
// letters.
TEST(latin_1, classes_hold_exactly_their_codes) {
  for (const class_case& c : classes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_blank(c.code), c.blank);
    EXPECT_EQ(is_letter(c.code), c.letter);
    EXPECT_EQ(is_digit(c.code), c.digit);
    EXPECT_EQ(is_underscore(c.code), c.underscore);
    EXPECT_EQ(is_apostrophe(c.code), c.apostrophe);
    EXPECT_EQ(is_graphic(c.code), c.graphic);
  }
}

TEST(latin_1, a_char_is_taken_as_its_unsigned_code) {
  EXPECT_TRUE(is_letter('\xC9'));   // 201
  EXPECT_FALSE(is_letter('\xB5'));  // 181
  EXPECT_TRUE(is_graphic('\xFF'));  // 255, which is also EOF as a signed char
  // 0xE9 is 233 and its capital 0xC9 is 201. Both are negative where char is signed, so using the
  // char directly as an index would reach outside the map.
  EXPECT_EQ(to_upper_case('\xE9'), '\xC9');
}

struct case_pair {
  int small;
  int capital;
};
// The ends of the three runs that have capitals: a to z, 224 to 246 and 248 to 254. In each pair
// the two codes are 32 apart.
constexpr case_pair pairs[] = {{'a', 'A'}, {'z', 'Z'}, {224, 192},
                               {246, 214}, {248, 216}, {254, 222}};
// Neighbours of the runs, and codes that a plain shift by 32 would change wrongly: 215 and 247 are
// signs, and 223 and 255 are small letters whose capitals Latin-1 does not have.
constexpr int unchanged[] = {0, '@', '[', '`', '{', 127, 191, 215, 223, 247, 255};

TEST(latin_1, case_maps_pair_small_letters_with_capitals) {
  for (const case_pair& p : pairs) {
    SCOPED_TRACE(p.small);
    EXPECT_EQ(upper_case_map[p.small], p.capital);
    EXPECT_EQ(lower_case_map[p.capital], p.small);
    // Mapping a letter that is already in the wanted case changes nothing, so either map can be
    // applied twice.
    EXPECT_EQ(upper_case_map[p.capital], p.capital);
    EXPECT_EQ(lower_case_map[p.small], p.small);
  }
  for (int code : unchanged) {
    SCOPED_TRACE(code);
    EXPECT_EQ(upper_case_map[code], code);
    EXPECT_EQ(lower_case_map[code], code);
  }
}

TEST(latin_1, lower_case_map_is_the_inverse_of_upper_case_map) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    // Codes that map to themselves are left out, since a capital is unchanged here but does change
    // in the other map. For 'a' the check goes to 'A' and back; two small letters sharing one
    // capital would fail it.
    if (upper_case_map[code] != code) {
      EXPECT_EQ(lower_case_map[upper_case_map[code]], code);
    }
    if (lower_case_map[code] != code) {
      EXPECT_EQ(upper_case_map[lower_case_map[code]], code);
    }
  }
}

static_assert(is_letter('a') && upper_case_map['q'] == 'Q',
              "the tables are usable at compile time");

}  // namespace
