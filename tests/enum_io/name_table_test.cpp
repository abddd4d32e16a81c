// Name tables built at compile time, and the conversions between positions
// and names in their three entry widths.
#include "enum_io/name_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "enum_io/enumeration_io.h"
#include "tests/support/raises.h"

namespace {

using enum_io::make_name_table;

// ---- The builder ------------------------------------------------------------

constexpr auto mixed = make_name_table<"  alpha ,beta_2,'x',  'Y' , z">();
// The largest offset is 19, so one byte holds each entry.
static_assert(std::is_same_v<decltype(mixed)::offset_type, std::uint8_t>);
static_assert(mixed.count == 5 && mixed.last_position == 4 && mixed.longest == 6);
// The names are run together with no separator: blanks around the commas are dropped and
// identifiers are upper-cased, while a character literal keeps its apostrophes and its case.
static_assert(mixed.names_view() == "ALPHABETA_2'x''Y'Z");
// Offsets count from 1, and there is one more of them than names. The name at position p runs from
// offsets[p] up to but not including offsets[p + 1]: BETA_2 starts at 6 and 'x' at 12, which gives
// 6 characters. The last entry, 19, is one past the 18 characters.
static_assert(mixed.offsets == std::array<std::uint8_t, 6>{1, 6, 12, 15, 18, 19});
static_assert(mixed.name(2) == "'x'" && mixed.name(4) == "Z");

// A character literal is taken whole, even a comma or a blank.
constexpr auto punctuation = make_name_table<"',', ' ', comma">();
// A comma between apostrophes does not end a literal, so the list holds three names and not four.
static_assert(punctuation.names_view() == "','' 'COMMA");

// A list may end in a character literal, blanks after it or not.
constexpr auto ends_in_character = make_name_table<"a, 'x'">();
static_assert(ends_in_character.names_view() == "A'x'");
constexpr auto ends_in_character_and_blank = make_name_table<"a,'x' ">();
static_assert(ends_in_character_and_blank.names_view() == "A'x'");

// The argument here is the largest offset to be held, so the type widens right after 255 and after
// 65535.
static_assert(std::is_same_v<enum_io::offset_for<255>, std::uint8_t>);
static_assert(std::is_same_v<enum_io::offset_for<256>, std::uint16_t>);
static_assert(std::is_same_v<enum_io::offset_for<65535>, std::uint16_t>);
static_assert(std::is_same_v<enum_io::offset_for<65536>, std::uint32_t>);
// Positions of 256 literals fit 8 bits, of 65536 literals 16 bits.
static_assert(std::is_same_v<enum_io::position_for<256>, std::uint8_t>);
// The argument here is a count, and positions start at 0: 257 literals need position 256, the
// first that does not fit 8 bits. That is why the limits lie one higher than those of offset_for.
static_assert(std::is_same_v<enum_io::position_for<257>, std::uint16_t>);
static_assert(std::is_same_v<enum_io::position_for<65536>, std::uint16_t>);
static_assert(std::is_same_v<enum_io::position_for<65537>, std::uint32_t>);

// Lists the builder refuses (each would stop the build at its static_assert).
constexpr const char* malformed_lists[] = {
    "",  "a,", ",a",  "a,,b", "a b", "_a", "a__",   "a__b", "a_ b",
    "_", "1a", "a-b", "'ab'", "''",  "'a", "a = 1", "\xC9", "'\x7F'",
};

// Whether the builder finds the names of `list` distinct: its own answer,
// the one that stops a declaration whose names are not.
template <enum_io::fixed_string list>
constexpr bool builds_distinct =
    enum_io_internal::built_list<enum_io_internal::literal_string<list>>.distinct;

TEST(name_table_builder, refuses_what_is_no_list_of_names) {
  for (const char* list : malformed_lists) {
    SCOPED_TRACE(list);
    // The lists are measured at run time, so a malformed one gives an answer the test can check
    // instead of stopping the build.
    EXPECT_FALSE(enum_io_internal::measure_list(list).well_formed);
  }
  // Names are compared as they are stored. The two character literals keep their case and so
  // differ, while Abc and aBC both become ABC.
  EXPECT_TRUE(builds_distinct<"a, b_1, 'x', 'X'">);
  EXPECT_FALSE(builds_distinct<"Abc, aBC">);
  // A final underscore is no part of the name.
  EXPECT_FALSE(builds_distinct<"delete_, Delete">);
  // Only the final underscore is dropped, so a_b_ becomes A_B and meets the second name.
  EXPECT_FALSE(builds_distinct<"a_b_, A_B">);
}

// One underscore may end a literal, and its name leaves it out, so that a
// keyword or a predefined macro's name can be a name: the last literal of a
// list and one before a comma or a blank alike.
constexpr auto keywords = make_name_table<"delete_,new_ , a_b_, x,  linux_">();
static_assert(keywords.names_view() == "DELETENEWA_BXLINUX");
// The entries count the names without their final underscores: DELETE takes 1 to 6, NEW 7 to 9,
// A_B 10 to 12, X 13 and LINUX 14 to 18.
static_assert(keywords.offsets == std::array<std::uint8_t, 6>{1, 7, 10, 13, 14, 19});
static_assert(keywords.longest == 6);

// The enumerators keep the underscore, as method::delete_ does, while the table holds DELETE and
// UNIX. Code and text therefore spell these literals differently.
ENUM_IO_ENUMERATION(method, method_io, "methods:1", get, post, delete_, unix_);

TEST(name_table_builder, keyword_literals_are_read_and_written_without_their_underscore) {
  EXPECT_EQ(method_names.name(2), "DELETE");
  const struct {
    const char* word;
    method value;
  } names[] = {{"delete", method::delete_}, {"Unix", method::unix_}, {"post", method::post}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.word);
    int last = 0;
    EXPECT_EQ(method_io.get(enum_io::const_indexed_string(n.word), last), n.value);
  }
  // Seven characters for the write and one that stays zero, which EXPECT_STREQ needs. The name has
  // six letters, so the write adds one blank.
  char room[8] = {};
  method_io.put(enum_io::indexed_string(room, 1, 7), method::delete_,
                enum_io::type_set::lower_case);
  EXPECT_STREQ(room, "delete ");
  // The underscore is in no name: a word that spells it is refused.
  int last = 0;
  EXPECT_RAISES(method_io.get(enum_io::const_indexed_string("delete_"), last), errors::data_error,
                "a-tienio:86 instantiated at methods:1");
}

// A vocabulary whose names need 16-bit offsets (the last entry is 297).
ENUM_IO_ENUMERATION(opening, opening_io, "openings:7", ruy_lopez_berlin_defence_rio_gambit,
                    sicilian_defence_najdorf_variation, queens_gambit_declined_exchange_variation,
                    kings_indian_defence_classical_variation, french_defence_winawer_poisoned_pawn,
                    caro_kann_defence_advance_variation, nimzo_indian_defence_rubinstein_system,
                    english_opening_symmetrical_variation);

// The names come to 296 characters, so the end offset of 297 no longer fits 8 bits.
static_assert(std::is_same_v<decltype(opening_names)::offset_type, std::uint16_t>);
static_assert(opening_names.offsets.back() == opening_names.names.size() + 1);
static_assert(opening_names.offsets.back() == 297);
// The length of queens_gambit_declined_exchange_variation, the longest name.
static_assert(opening_io.buffer_length == 41);

TEST(name_table_builder, a_list_ending_in_a_character_literal_reads_back) {
  // The first table's list stops at the closing apostrophe and the second's has a blank after it.
  // Both must give 'x' the position 1, and blanks around the text that is looked up make no
  // difference.
  for (const char* text : {"'x'", " 'x' "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(enum_io::value_enumeration(ends_in_character, text), 1);
    EXPECT_EQ(enum_io::value_enumeration(ends_in_character_and_blank, text), 1);
  }
  EXPECT_EQ(enum_io::image_enumeration(1, ends_in_character), "'x'");
  EXPECT_EQ(enum_io::value_enumeration(ends_in_character, "A"), 0);
}

TEST(name_table_builder, sixteen_bit_vocabulary_reads_back_every_name) {
  // A round trip for each position: the image must equal the stored name, and that name in small
  // letters with blanks around it must lead back to the same position.
  for (int pos = 0; pos <= opening_names.last_position; ++pos) {
    const std::string name = enum_io::image_enumeration(pos, opening_names);
    EXPECT_EQ(name, opening_names.name(pos));
    std::string spelled = "  " + name + " ";
    // tolower is defined only for EOF and the values of an unsigned char, hence the inner cast.
    for (char& c : spelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(enum_io::value_enumeration(opening_names, spelled), pos) << spelled;
  }
  EXPECT_EQ(enum_io::image_enumeration(7, opening_names), "ENGLISH_OPENING_SYMMETRICAL_VARIATION");
}

// ---- The conversions in three widths ----------------------------------------

// RED, GREEN, 'x', NAVY_BLUE, then an empty name.
constexpr std::string_view stored_names = "REDGREEN'x'NAVY_BLUE";
// The same offsets in three entry widths: RED starts at 1, GREEN at 4, 'x' at 9 and NAVY_BLUE at
// 12. The repeated 21 gives position 4 a length of 0.
constexpr std::array<std::uint8_t, 6> offsets8 = {1, 4, 9, 12, 21, 21};
constexpr std::array<std::uint16_t, 6> offsets16 = {1, 4, 9, 12, 21, 21};
constexpr std::array<std::uint32_t, 6> offsets32 = {1, 4, 9, 12, 21, 21};

// One entry width behind a common signature, so that each conversion test runs over all three. The
// lambdas capture nothing, which lets them convert to plain function pointers. The names are a
// parameter of image so that a test can pass a shortened text.
struct width_case {
  const char* name;
  std::string (*image)(int, std::string_view);
  int (*value)(int, std::string_view);
  // The message for a word that matches no name; it differs from one width to the next.
  const char* no_match;
};
const width_case widths[] = {
    {"8", [](int p, std::string_view n) { return enum_io::image_enumeration_8(p, n, offsets8); },
     [](int num, std::string_view t) {
       return enum_io::value_enumeration_8(stored_names, offsets8, num, t);
     },
     "s-valenu:75 explicit raise"},
    {"16", [](int p, std::string_view n) { return enum_io::image_enumeration_16(p, n, offsets16); },
     [](int num, std::string_view t) {
       return enum_io::value_enumeration_16(stored_names, offsets16, num, t);
     },
     "s-valenu:114 explicit raise"},
    {"32", [](int p, std::string_view n) { return enum_io::image_enumeration_32(p, n, offsets32); },
     [](int num, std::string_view t) {
       return enum_io::value_enumeration_32(stored_names, offsets32, num, t);
     },
     "s-valenu:153 explicit raise"},
};

// Both are negative so that they cannot be mistaken for a position in the table.
constexpr int blank_position = -1, no_match_position = -2;
struct value_case {
  std::string_view text;
  int position;  // or blank_position, no_match_position
};
constexpr value_case values[] = {
    {"RED", 0},
    {"red", 0},
    {"  gReEn   ", 1},
    {"navy_blue", 3},
    {"'x'", 2},
    {"  'x' ", 2},
    {"'X'", no_match_position},  // a character literal keeps its case
    {"RE", no_match_position},
    {"REDD", no_match_position},
    {"RE D", no_match_position},
    {"\tRED", no_match_position},  // only the space is a blank here
    {"RED\n", no_match_position},
    {"r\xE9"
     "d",
     no_match_position},
    {"", blank_position},
    {"   ", blank_position},
};

TEST(conversions, value_of_a_name_in_every_width) {
  for (const width_case& w : widths) {
    for (const value_case& c : values) {
      SCOPED_TRACE(std::string(w.name) + " \"" + std::string(c.text) + "\"");
      if (c.position == blank_position) {
        // Blank text raises the same message in every width, unlike a failed match, because it has
        // no word to search for. normalize_string raises that message for blank text too.
        EXPECT_RAISES(w.value(4, c.text), errors::constraint_error, "s-valuti:59 explicit raise");
      } else if (c.position == no_match_position) {
        EXPECT_RAISES(w.value(4, c.text), errors::constraint_error, w.no_match);
      } else {
        // The 4 is the last position of the table, whose six offsets bound five names.
        EXPECT_EQ(w.value(4, c.text), c.position);
      }
    }
  }
}

TEST(conversions, value_searches_only_up_to_the_last_position_given) {
  for (const width_case& w : widths) {
    SCOPED_TRACE(w.name);
    // The first argument is the last position to be searched, not a count: 1 still reaches green,
    // 0 leaves only RED, and -1 leaves nothing to compare.
    EXPECT_EQ(w.value(1, "green"), 1);
    EXPECT_RAISES(w.value(0, "green"), errors::constraint_error, w.no_match);
    EXPECT_RAISES(w.value(-1, "red"), errors::constraint_error, w.no_match);
    EXPECT_EQ(w.value(1000, "navy_blue"), 3);  // never past the table
  }
}

TEST(conversions, image_gives_the_stored_name) {
  for (const width_case& w : widths) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.image(0, stored_names), "RED");
    EXPECT_EQ(w.image(2, stored_names), "'x'");
    EXPECT_EQ(w.image(3, stored_names), "NAVY_BLUE");
    EXPECT_EQ(w.image(4, stored_names), "");
  }
}

TEST(conversions, image_refuses_to_read_outside_the_table) {
  for (const width_case& w : widths) {
    SCOPED_TRACE(w.name);
    EXPECT_RAISES(w.image(-1, stored_names), errors::constraint_error,
                  "s-valenu index check failed");
    // Position 5 has a start in the table, but its end would be a seventh offset, which does not
    // exist.
    EXPECT_RAISES(w.image(5, stored_names), errors::constraint_error,
                  "s-valenu index check failed");
    // Offsets that point past the names they are given.
    EXPECT_RAISES(w.image(3, stored_names.substr(0, 15)), errors::constraint_error,
                  "s-valenu index check failed");
  }
  // Position 0 would run from 5 to 1, which counts as an empty name and not as an error. Position
  // 1 would run from 2 to 29, past the 20 characters of names, and is refused.
  constexpr std::array<std::uint8_t, 3> backwards = {5, 2, 30};
  EXPECT_EQ(enum_io::image_enumeration_8(0, stored_names, backwards), "");
  EXPECT_RAISES(enum_io::image_enumeration_8(1, stored_names, backwards), errors::constraint_error,
                "s-valenu index check failed");
}

TEST(conversions, value_leaves_the_text_unchanged) {
  // normalize_string works in place, so a conversion that used it on the caller's own text would
  // leave "  GREEN " behind.
  std::string text = "  green ";
  EXPECT_EQ(enum_io::value_enumeration_8(stored_names, offsets8, 4, text), 1);
  EXPECT_EQ(text, "  green ");
}

// ---- normalize_string and to_upper -------------------------------------------

struct normalize_case {
  std::string_view text;
  // The index of the first character; the expected bounds are counted from it.
  int first_index;
  int first, last;
  std::string_view after;
};
// The bounds drop only spaces, and only at the two ends: "  ab c  " gives 3 to 6 with its inner
// blank kept, and the tabs of "\ta\t" belong to the word. Numbered from 10, the third text has its
// word at 11 to 14. A word that begins with an apostrophe keeps its case, even without a closing
// one, as in " 'a b".
constexpr normalize_case normalize[] = {
    {"abc", 1, 1, 3, "ABC"},
    {"  ab c  ", 1, 3, 6, "  AB C  "},
    {" x\xE0\xFF\xF7 ", 10, 11, 14, " X\xC0\xFF\xF7 "},
    {"'a' ", 5, 5, 7, "'a' "},
    {" 'a b", 1, 2, 5, " 'a b"},
    {"\ta\t", 1, 1, 3, "\tA\t"},
};

TEST(normalize_string, bounds_the_word_and_upper_cases_it_in_place) {
  for (const normalize_case& c : normalize) {
    SCOPED_TRACE(std::string(c.text));
    std::string text(c.text);
    const enum_io::word_bounds bounds =
        enum_io::normalize_string(enum_io::indexed_string(std::span<char>(text), c.first_index));
    EXPECT_EQ(bounds.first, c.first);
    EXPECT_EQ(bounds.last, c.last);
    EXPECT_EQ(text, c.after);
  }
}

TEST(normalize_string, blank_text_raises) {
  // An empty text and one of blanks alone both have no first or last character to return, so the
  // call raises instead of giving an empty range.
  for (std::string text : {std::string(), std::string("   ")}) {
    EXPECT_RAISES(enum_io::normalize_string(enum_io::indexed_string(std::span<char>(text))),
                  errors::constraint_error, "s-valuti:59 explicit raise");
  }
}

TEST(normalize_string, works_at_the_top_of_the_index_range) {
  std::string text = "  a ";
  // The four characters end exactly at INT_MAX and the letter is the third, hence INT_MAX - 1. A
  // scan that stepped its int index past the last character would overflow here.
  const enum_io::indexed_string s(text.data(), INT_MAX - 3, INT_MAX);
  const enum_io::word_bounds bounds = enum_io::normalize_string(s);
  EXPECT_EQ(bounds.first, INT_MAX - 1);
  EXPECT_EQ(bounds.last, INT_MAX - 1);
  EXPECT_EQ(text, "  A ");
}

TEST(to_upper, upper_cases_small_letters_only) {
  constexpr std::pair<char, char> cases[] = {
      {'a', 'A'},       {'z', 'Z'},       {'A', 'A'},       {'5', '5'},       {'_', '_'},
      {'{', '{'},       {'\xE0', '\xC0'}, {'\xF6', '\xD6'}, {'\xF8', '\xD8'}, {'\xFE', '\xDE'},
      {'\xDF', '\xDF'}, {'\xF7', '\xF7'}, {'\xFF', '\xFF'}, {'\xB5', '\xB5'}};
  // The int in the failure message makes codes outside ASCII readable. The last row holds letters
  // and signs that have no capital in Latin-1 and must come back unchanged.
  for (auto [in, out] : cases) EXPECT_EQ(enum_io::to_upper(in), out) << int(in);
}

// ---- indexed_string bounds ----------------------------------------------------

TEST(indexed_string, keeps_its_index_range) {
  char text[] = "abcdef";
  // Six characters from index 10 end at 15, so index 12 is the third, 'c'. Both bounds of a slice
  // are included, and a last that is one below first means an empty slice.
  const enum_io::indexed_string s(std::span<char>(text, 6), 10);
  EXPECT_EQ(s.first(), 10);
  EXPECT_EQ(s.last(), 15);
  EXPECT_EQ(s[12], 'c');
  EXPECT_EQ(s.slice(11, 13).view(), "bcd");
  EXPECT_TRUE(s.slice(12, 11).empty());
  const enum_io::const_indexed_string empty(std::string_view(), 7);
  EXPECT_EQ(empty.first(), 7);
  // An empty string keeps its first index, and its last is one below it.
  EXPECT_EQ(empty.last(), 6);
  EXPECT_EQ(empty.length(), 0);
}

TEST(indexed_string, refuses_bounds_outside_the_positive_range) {
  char text[4] = {};
  // Indices start at 1, so 0 is refused. A last below first is accepted only when it is exactly
  // one below, as an empty range, so 5 to 3 is refused as well.
  EXPECT_RAISES(enum_io::indexed_string(text, 0, 3), errors::constraint_error,
                "enum_io range check failed");
  EXPECT_RAISES(enum_io::indexed_string(text, 5, 3), errors::constraint_error,
                "enum_io range check failed");
  // Four characters from INT_MAX - 2 would end at INT_MAX + 1, which an int cannot hold. One index
  // lower they end at INT_MAX and are accepted.
  EXPECT_RAISES(enum_io::indexed_string(std::span<char>(text, 4), INT_MAX - 2),
                errors::constraint_error, "enum_io range check failed");
  EXPECT_EQ(enum_io::indexed_string(std::span<char>(text, 4), INT_MAX - 3).last(), INT_MAX);
  EXPECT_EQ(enum_io::indexed_string(text, INT_MAX, INT_MAX - 1).length(), 0);
}

}  // namespace
