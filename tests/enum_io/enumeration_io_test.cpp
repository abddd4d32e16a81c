// The enumeration text I/O instances: binding a type to its table, the
// defaults read at each call, the data_error messages, and the current files.
#include "enum_io/enumeration_io.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/raises.h"
#include "tests/support/standard_files.h"
#include "tests/support/text_files.h"
#include "text_streams/text_io.h"

namespace {

using enum_io::type_set;
using test_support::input_file;
using test_support::output_file;

// The macro declares the type color, the table color_names and the instance color_io together. The
// string is the instance's place, which its data_error messages end with.
ENUM_IO_ENUMERATION(color, color_io, "colors:4", red, green, navy_blue);

// A type with character literals among its names, declared by hand.
enum class grade : std::uint8_t { lower_a, upper_b, none };
// The names must stand in the order of the enumerators, because a value and its name meet only by
// position: lower_a is 0 and 'a' is the first name.
inline constexpr auto grade_names = enum_io::make_name_table<"'a', 'B', none">();
inline constinit enum_io::enumeration_io<grade, grade_names, "grades:9"> grade_io;

// The buffer is as long as the longest name: nine for navy_blue, and four for none, which is
// longer than the three characters of 'a' with its apostrophes.
static_assert(color_io.buffer_length == 9 && grade_io.buffer_length == 4);
static_assert(color_io.place == "colors:4");
static_assert(static_cast<int>(color::navy_blue) == 2 && sizeof(color) == 1);

TEST(enumeration_io, reads_names_from_a_file_in_turn) {
  input_file file(" Navy_Blue\n\tred;green");
  EXPECT_EQ(color_io.get(file.get()), color::navy_blue);
  EXPECT_EQ(color_io.get(file.get()), color::red);
  EXPECT_EQ(file->line, 2);
  EXPECT_EQ(file->col, 5);
  EXPECT_RAISES(color_io.get(file.get()), errors::data_error,
                "a-tienio:59 instantiated at colors:4");
  EXPECT_EQ(file.rest(), ";green");
}

struct file_refusal {
  std::string_view input;
  std::string_view rest;
};

TEST(enumeration_io, a_word_that_is_no_name_is_a_data_error) {
  // What a refusal consumes depends on how far the input still looks like a name. Of "navy__blue"
  // the scan takes "navy_" and stops at the second underscore. A character literal is taken whole
  // although color has none, and "9red" loses nothing because a digit cannot begin a name.
  constexpr file_refusal refusals[] = {
      {"navy_bluee x", " x"},  // longer than any name: all of it is consumed
      {"navy", ""},           {"navy_", ""}, {"navy__blue", "_blue"},
      {"'a' ", " "},          {"'a", ""},    {"9red", "9red"},
  };
  for (const file_refusal& c : refusals) {
    SCOPED_TRACE(c.input);
    input_file file(c.input);
    EXPECT_RAISES(color_io.get(file.get()), errors::data_error,
                  "a-tienio:59 instantiated at colors:4");
    EXPECT_EQ(file.rest(), c.rest);
  }
}

// Going past a refused word: the word and nothing after it, also where it
// ends its line, and nothing where a look after the refusal already took the
// line mark that ended it.
struct refused_word_skip {
  std::string_view input;
  bool look_at_end_of_page;  // end_of_page between the refusal and the skip
  std::int64_t skipped;
  std::string_view rest;
};

TEST(enumeration_io, skipping_a_refused_word_stops_where_it_ends) {
  // The refused read leaves all of "7up", so the skip takes 3 characters, but it has already
  // consumed "purple", so the skip takes none. The look changes the result only for "purple": the
  // file then stands at the line mark, end_of_page passes it, and the skip must not go on into
  // "green".
  constexpr refused_word_skip skips[] = {
      {"7up green", false, 3, " green"},   {"7up\ngreen", false, 3, "\ngreen"},
      {"7up\ngreen", true, 3, "\ngreen"},  {"purple\ngreen", false, 0, "\ngreen"},
      {"purple\ngreen", true, 0, "green"},
  };
  for (const refused_word_skip& c : skips) {
    SCOPED_TRACE(std::string(c.input) + (c.look_at_end_of_page ? " (looked)" : ""));
    input_file file(c.input);
    EXPECT_RAISES(color_io.get(file.get()), errors::data_error,
                  "a-tienio:59 instantiated at colors:4");
    if (c.look_at_end_of_page) {
      EXPECT_FALSE(text_streams::end_of_page(file.get()));
    }
    EXPECT_EQ(enum_io::skip_refused_word(file.get()), c.skipped);
    EXPECT_EQ(file.rest(), c.rest);
  }
}

TEST(enumeration_io, a_long_word_whose_buffer_shows_a_name_is_refused) {
  // The last slot of the buffer ends up holding a name: "NAVY_BLUE".
  input_file file("navy_bluxxxxxe.");
  // The word has 14 letters for a buffer of nine. After "navy_blu" each further letter lands in
  // the ninth slot, and the final e completes a name there, so the refusal has to rest on the
  // length of the word and not on the buffer alone.
  EXPECT_RAISES(color_io.get(file.get()), errors::data_error,
                "a-tienio:59 instantiated at colors:4");
  EXPECT_EQ(file.rest(), ".");
  input_file huge(std::string(10'000'000, 'r') + "\nred");
  EXPECT_RAISES(color_io.get(huge.get()), errors::data_error,
                "a-tienio:59 instantiated at colors:4");
  // Columns count from 1, so ten million consumed letters leave the file at column 10,000,001. The
  // next read then starts at the line mark and finds red on the second line.
  EXPECT_EQ(huge->col, 10'000'001);
  EXPECT_EQ(color_io.get(huge.get()), color::red);
}

TEST(enumeration_io, errors_other_than_a_failed_lookup_pass_unchanged) {
  input_file empty(" \n");
  EXPECT_RAISES(color_io.get(empty.get()), errors::end_error, "a-textio:409");
  EXPECT_RAISES(color_io.get(nullptr), errors::status_error, "s-fileio:174");
  output_file out;
  EXPECT_RAISES(color_io.get(out.get()), errors::mode_error, "s-fileio:176");
  int last = 0;
  EXPECT_RAISES(color_io.get("  ", last), errors::end_error, "a-tigeau:452");
  // A string whose first character cannot begin a name fails in the scan, and that message passes
  // without the place. A well-formed word that is no color, such as "'r'", fails in the lookup and
  // does name the place.
  EXPECT_RAISES(color_io.get("-red", last), errors::data_error, "a-tienau:239");
}

struct string_read {
  std::string_view from;
  // The index that the first character of the string carries; the result last is counted in the
  // same numbering.
  int first_index;
  color item;
  int last;
};

TEST(enumeration_io, reads_the_first_name_of_a_string) {
  constexpr string_read reads[] = {
      {"green", 1, color::green, 5},
      {" \tNAVY_BLUE red", 1, color::navy_blue, 11},
      {"red", 100, color::red, 102},
  };
  // In the second case the blank and the tab are at 1 and 2 and the name runs from 3 to 11, so
  // last is 11 and not the end of the string. Numbered from 100, "red" ends at 102.
  for (const string_read& c : reads) {
    SCOPED_TRACE(c.from);
    int last = 0;
    EXPECT_EQ(color_io.get(enum_io::const_indexed_string(c.from, c.first_index), last), c.item);
    EXPECT_EQ(last, c.last);
  }
  for (std::string_view from : {"redd", "navy_blue_", "'r'", "re d"}) {
    SCOPED_TRACE(from);
    int last = -7;
    EXPECT_RAISES(color_io.get(from, last), errors::data_error,
                  "a-tienio:86 instantiated at colors:4");
    // A failed read leaves last as the caller set it.
    EXPECT_EQ(last, -7);
  }
}

TEST(enumeration_io, a_further_read_goes_on_after_last) {
  const std::string_view list = "red green  navy_blue";
  int last = 0;
  std::string seen;
  // Each slice carries its index in the whole list, so last stays comparable with the list: it
  // becomes 3, 9 and 20. The loop ends because the final name ends the list; blanks after it would
  // start one more read, which would raise end_error.
  for (int from = 1; from <= static_cast<int>(list.size()); from = last + 1) {
    const enum_io::const_indexed_string rest(list.substr(static_cast<std::size_t>(from - 1)), from);
    seen += std::to_string(static_cast<int>(color_io.get(rest, last)));
  }
  EXPECT_EQ(seen, "012");
  EXPECT_EQ(last, 20);
}

TEST(enumeration_io, writes_read_the_defaults_at_each_call) {
  // A separate instance on the same table, so that changing its defaults leaves color_io as the
  // other tests expect it.
  enum_io::enumeration_io<color, color_names, "colors:99"> io;
  output_file file;
  io.put(file.get(), color::red);
  io.default_width = 5;
  io.put(file.get(), color::red);
  io.default_setting = type_set::lower_case;
  io.put(file.get(), color::green);
  io.put(file.get(), color::navy_blue, 0);
  io.put(file.get(), color::red, 0, type_set::upper_case);
  // In turn: RED at its own length, RED filled to 5, green exactly 5 wide in the new default case,
  // navy_blue with a width of 0 that overrides the default 5, and RED with both defaults
  // overridden.
  EXPECT_EQ(file.written(), "REDRED  greennavy_blueRED");

  char text[6];
  // A write to a string fills the whole string with blanks after the name, here to 6 and not to
  // default_width, but it still takes default_setting, which is lower_case by now.
  io.put(enum_io::indexed_string(text, 1, 6), color::red);
  EXPECT_EQ(std::string_view(text, 6), "red   ");
  io.put(enum_io::indexed_string(text, 1, 6), color::red, type_set::upper_case);
  EXPECT_EQ(std::string_view(text, 6), "RED   ");
}

TEST(enumeration_io, character_literals_keep_their_case) {
  output_file file;
  // The setting applies to identifiers only: 'B' keeps its capital and gets one blank to reach the
  // width of 4.
  grade_io.put(file.get(), grade::upper_b, 4, type_set::lower_case);
  grade_io.put(file.get(), grade::none, 0, type_set::lower_case);
  EXPECT_EQ(file.written(), "'B' none");

  // The closing apostrophe ends a literal, so 'B' and 'b' need no blank between them. The last two
  // are well-formed literals that differ from the names only in case, which is enough to refuse
  // them.
  input_file in("'a' 'B''b' 'A'");
  EXPECT_EQ(grade_io.get(in.get()), grade::lower_a);
  EXPECT_EQ(grade_io.get(in.get()), grade::upper_b);
  EXPECT_RAISES(grade_io.get(in.get()), errors::data_error, "a-tienio:59 instantiated at grades:9");
  EXPECT_RAISES(grade_io.get(in.get()), errors::data_error, "a-tienio:59 instantiated at grades:9");

  int last = 0;
  EXPECT_EQ(grade_io.get(" 'B'", last), grade::upper_b);
  EXPECT_EQ(last, 4);
  EXPECT_RAISES(grade_io.get("'b'", last), errors::data_error,
                "a-tienio:86 instantiated at grades:9");
}

TEST(enumeration_io, forms_without_a_file_use_the_current_files) {
  input_file in("green\nred");
  output_file out;
  test_support::current_files current(in.get(), out.get());
  color_io.put(color_io.get());
  text_streams::new_line();
  color_io.put(color_io.get(), 4);
  color_io.put(color::navy_blue, 0, type_set::lower_case);
  EXPECT_EQ(out.written(), "GREEN\nRED navy_blue");
  EXPECT_EQ(in->line, 2);
}

// A vocabulary of 300 literals, cell_000 .. cell_299, spelled out by the
// preprocessor; the list passes through one more macro so that it is
// expanded before the declaration turns it into the table's text.
#define CELLS_10(p) p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7, p##8, p##9
// Each level pastes one more digit: cell_2 becomes cell_20 to cell_29 here, and CELLS_10 turns
// cell_29 into cell_290 to cell_299.
#define CELLS_100(p)                                                                              \
  CELLS_10(p##0), CELLS_10(p##1), CELLS_10(p##2), CELLS_10(p##3), CELLS_10(p##4), CELLS_10(p##5), \
      CELLS_10(p##6), CELLS_10(p##7), CELLS_10(p##8), CELLS_10(p##9)
#define DECLARE_CELLS(...) ENUM_IO_ENUMERATION(cell, cell_io, "cells:3", __VA_ARGS__)
DECLARE_CELLS(CELLS_100(cell_0), CELLS_100(cell_1), CELLS_100(cell_2));

static_assert(cell_names.count == 300 && sizeof(cell) == 2);

TEST(enumeration_io, a_vocabulary_past_256_literals_reads_and_writes_every_name) {
  // The two ends and the step from 255 to 256, where a position kept in 8 bits would wrap to 0.
  for (int pos : {0, 255, 256, 299}) {
    const cell item = static_cast<cell>(pos);
    // Eight characters for the name and a ninth that stays zero, so that the array can be read
    // back and printed as a C string.
    char text[9] = {};
    cell_io.put(enum_io::indexed_string(text, 1, 8), item, type_set::lower_case);
    int last = 0;
    EXPECT_EQ(cell_io.get(enum_io::const_indexed_string(text), last), item) << text;
    EXPECT_EQ(last, 8);
  }
  output_file file;
  cell_io.put(file.get(), static_cast<cell>(257));
  EXPECT_EQ(file.written(), "CELL_257");
  // 300 fits the type's 16 bits but is one past the last position, 299, so the table's bounds have
  // to refuse it.
  EXPECT_RAISES(cell_io.put(file.get(), static_cast<cell>(300)), errors::constraint_error,
                "s-valenu index check failed");
}

TEST(enumeration_io, a_value_outside_the_type_is_refused) {
  output_file file;
  EXPECT_RAISES(color_io.put(file.get(), static_cast<color>(3)), errors::constraint_error,
                "s-valenu index check failed");
  // The check comes before the output: a refused value leaves nothing in the file.
  EXPECT_EQ(file.written(), "");
}

}  // namespace
