// The three text I/O instances of the vocabulary: what they read from files
// and strings, what they write, and their messages.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "marlow/marlow.h"
#include "tests/support/raises.h"
#include "tests/support/standard_files.h"
#include "tests/support/text_files.h"
#include "text_streams/text_io.h"

namespace {

using namespace marlow;
using test_support::input_file;
using test_support::output_file;

// Checks the readers and writers for suits, ranks and players, mostly by looping over tables of
// inputs and expected results. A file read is judged by its value, by the line and column it
// leaves and by the text still unread; a string read by its value and the index of the last
// character used. Errors are matched by kind and exact message, so rewording a message breaks
// these tests. The last test chains rank and suit calls on the current files, where output written
// before an error must survive.
static_assert(suit_io.buffer_length == 8 && rank_io.buffer_length == 5 &&
              player_io.buffer_length == 9);
// The place ends the message for a word that is not a name of the type, which shows which instance
// refused it.
static_assert(suit_io.place == "marlow:21" && rank_io.place == "marlow:22" &&
              player_io.place == "marlow:23");

// Width 0 means no padding, which is why "TWO" and the next name touch in the written examples
// below.
TEST(instances, start_with_width_0_and_upper_case) {
  EXPECT_EQ(suit_io.default_width, 0);
  EXPECT_EQ(rank_io.default_setting, type_set::upper_case);
  EXPECT_EQ(player_io.default_setting, type_set::upper_case);
}

constexpr const char* rank_refused = "a-tienio:59 instantiated at marlow:22";

// One read from a fresh file. The position and `rest` are expected after a refused read too;
// `item` is then ignored.
struct rank_read {
  std::string_view input;
  const char* refused;  // null: the read gives `item`
  myrank item;
  std::string_view rest;
  int line, col;
};

// A refused word is still consumed as far as it is well formed: all six letters of "THREEE" go,
// leaving column 7, though the buffer holds five. "TE__N" stops at the second underscore, and "
// 5" loses only its blanks because a digit cannot start a name. The "\xB5" literal is split
// because "ace" would otherwise be taken as more hex digits of the escape.
constexpr rank_read rank_reads[] = {
    {"  ace\n", nullptr, myrank::ace, "\n", 1, 6},
    {"\n\n  King", nullptr, myrank::king, "", 3, 7},
    {"Queen,", nullptr, myrank::queen, ",", 1, 6},
    {"\tten ", nullptr, myrank::ten, " ", 1, 5},
    {"tHrEe", nullptr, myrank::three, "", 1, 6},
    {"THREEE", rank_refused, myrank::two, "", 1, 7},
    {"SEVENTEEN.", rank_refused, myrank::two, ".", 1, 10},
    {"TEN_", rank_refused, myrank::two, "", 1, 5},
    {"TE__N", rank_refused, myrank::two, "_N", 1, 4},
    {"  5", rank_refused, myrank::two, "5", 1, 3},
    {"'x'", rank_refused, myrank::two, "", 1, 4},
    {"'\nace", rank_refused, myrank::two, "\nace", 1, 2},
    {"\xC9TE", rank_refused, myrank::two, "", 1, 4},
    {"\xB5"
     "ace",
     rank_refused, myrank::two,
     "\xB5"
     "ace",
     1, 1},
    {"two2", rank_refused, myrank::two, "", 1, 5},
};

TEST(rank_io, reads_a_rank_from_a_file) {
  for (const rank_read& c : rank_reads) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    input_file file(c.input);
    if (c.refused == nullptr) {
      EXPECT_EQ(rank_io.get(file.get()), c.item);
    } else {
      EXPECT_RAISES(rank_io.get(file.get()), errors::data_error, c.refused);
    }
    EXPECT_EQ(file->line, c.line);
    EXPECT_EQ(file->col, c.col);
    EXPECT_EQ(file.rest(), c.rest);
  }
}

TEST(rank_io, the_end_of_input_is_an_end_error) {
  for (std::string_view input : {"", " \n\t\n "}) {
    input_file file(input);
    EXPECT_RAISES(rank_io.get(file.get()), errors::end_error, "a-textio:409");
  }
  // A name may end at the end of the file without a line mark; only the next read finds nothing.
  input_file file("ACE");
  EXPECT_EQ(rank_io.get(file.get()), myrank::ace);
  EXPECT_RAISES(suit_io.get(file.get()), errors::end_error, "a-textio:409");
}

// A name is read although blanks, line marks or its own letters take a
// counter to 2**31 - 1 before it ends; the counter stays there.
TEST(rank_io, reads_a_rank_at_the_limits_of_the_counters) {
  constexpr int max = INT_MAX;
  struct {
    std::string_view input;
    myrank item;
    int line, col;  // before the read
    int line_after, col_after;
  } cases[] = {
      {"   ace\n", myrank::ace, 1, max - 2, 1, max},
      {"queen ", myrank::queen, 1, max - 1, 1, max},
      {"\n\n king", myrank::king, max - 1, 7, max, 6},
  };
  // From column max - 2, two blanks reach max, and the third blank and "ace" leave it there. In
  // the last case the first line mark takes the line to max and the second keeps it; the column
  // restarts at 1, so a blank and "king" end at 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    input_file file(c.input);
    file->line = c.line;
    file->col = c.col;
    EXPECT_EQ(rank_io.get(file.get()), c.item);
    EXPECT_EQ(file->line, c.line_after);
    EXPECT_EQ(file->col, c.col_after);
  }
}

// The buffer lengths 8 and 9 are those of "DIAMONDS" and "PLAYERONE", so neither may be cut. The
// ten letters of "PLAYERONEX" start at column 30 and are all consumed, giving column 40.
TEST(instances, longest_names_fill_the_buffer_exactly) {
  input_file file("DIAMONDS playerone PlayerTwo PLAYERONEX");
  EXPECT_EQ(suit_io.get(file.get()), mysuit::diamonds);
  EXPECT_EQ(player_io.get(file.get()), player::playerone);
  EXPECT_EQ(player_io.get(file.get()), player::playertwo);
  EXPECT_RAISES(player_io.get(file.get()), errors::data_error,
                "a-tienio:59 instantiated at marlow:23");
  EXPECT_EQ(file->col, 40);
}

// `last` counts in the string's own indexes: " spades" starting at 10 has its final letter at 16.
// It is compared only when the read succeeds.
struct suit_string_read {
  std::string_view from;
  int first_index;
  const errors::error_kind* refused;  // null: the read gives `item`
  const char* message;
  mysuit item;
  int last;
};

constexpr const char* suit_refused = "a-tienio:86 instantiated at marlow:21";

// Unlike a file read, a string read does not skip a leading line mark, so "\nSPADES" is a
// data_error. An unfinished quoted character fails while it is scanned, with a message for each
// stage; the complete "'a'" scans well and is refused only as a suit.
const suit_string_read suit_string_reads[] = {
    {"  hearts  ", 1, nullptr, "", mysuit::hearts, 8},
    {"CLUBS SPADES", 1, nullptr, "", mysuit::clubs, 5},
    {" spades", 10, nullptr, "", mysuit::spades, 16},
    {"", 1, &errors::end_error, "a-tigeau:452", mysuit::clubs, 0},
    {"   ", 1, &errors::end_error, "a-tigeau:452", mysuit::clubs, 0},
    {"\nSPADES", 1, &errors::data_error, "a-tienau:239", mysuit::clubs, 0},
    {"'", 1, &errors::data_error, "a-tienau:210", mysuit::clubs, 0},
    {"'a", 1, &errors::data_error, "a-tienau:219", mysuit::clubs, 0},
    {"'ab", 1, &errors::data_error, "a-tienau:229", mysuit::clubs, 0},
    {"'a'", 1, &errors::data_error, suit_refused, mysuit::clubs, 0},
    {"7clubs", 1, &errors::data_error, "a-tienau:239", mysuit::clubs, 0},
    {"SPADESX", 1, &errors::data_error, suit_refused, mysuit::clubs, 0},
    {"SPADES_", 1, &errors::data_error, suit_refused, mysuit::clubs, 0},
    {"ace", 1, &errors::data_error, suit_refused, mysuit::clubs, 0},
};

TEST(suit_io, reads_a_suit_from_a_string) {
  for (const suit_string_read& c : suit_string_reads) {
    SCOPED_TRACE(testing::Message() << '"' << c.from << "\" from " << c.first_index);
    const enum_io::const_indexed_string from(c.from, c.first_index);
    int last = 0;
    if (c.refused == nullptr) {
      EXPECT_EQ(suit_io.get(from, last), c.item);
      EXPECT_EQ(last, c.last);
    } else {
      EXPECT_RAISES(suit_io.get(from, last), *c.refused, c.message);
    }
  }
}

// A width pads on the right but never cuts: "ace" in 6 gains three blanks, while "PLAYERONE" in 3
// is written whole.
TEST(instances, writes_the_worked_examples) {
  output_file file;
  rank_io.put(file.get(), myrank::two);
  rank_io.put(file.get(), myrank::ace, 6, type_set::lower_case);
  player_io.put(file.get(), player::playerone, 3);
  EXPECT_EQ(file.written(), "TWOace   PLAYERONE");

  output_file bounded(10);
  // Six letters from column 8 would end at 13, past the limit of 10, so a new line comes first and
  // the column ends at 7.
  bounded->col = 8;
  suit_io.put(bounded.get(), mysuit::spades);
  EXPECT_EQ(bounded.written(), "\nSPADES");
  EXPECT_EQ(bounded->col, 7);

  // A name longer than the whole line fits on no line, so the error must come before anything is
  // written.
  output_file narrow(5);
  EXPECT_RAISES(suit_io.put(narrow.get(), mysuit::spades), errors::layout_error, "a-tigeau:83");
  EXPECT_EQ(narrow.written(), "");
}

TEST(instances, writes_into_strings) {
  char eight[8];
  suit_io.put(enum_io::indexed_string(eight, 1, 8), mysuit::clubs);
  EXPECT_EQ(std::string_view(eight, 8), "CLUBS   ");
  // The filler shows that a string too short for the name is left untouched.
  char four[4] = {'#', '#', '#', '#'};
  EXPECT_RAISES(suit_io.put(enum_io::indexed_string(four, 1, 4), mysuit::spades),
                errors::layout_error, "a-tienau:165");
  EXPECT_EQ(std::string_view(four, 4), "####");
  char five[5];
  rank_io.put(enum_io::indexed_string(five, 5, 9), myrank::queen, type_set::lower_case);
  EXPECT_EQ(std::string_view(five, 5), "queen");
}

// The calls of the program's test run, on scratch files as the current files.
struct run_case {
  std::string_view input;
  std::string_view output;
  const errors::error_kind* fails;  // null: the run ends normally
  const char* message;
};

// A refused suit also loses the rank already read: "seven" followed by "knaves" leaves the same
// output as "joker".
const run_case run_cases[] = {
    {"king\nhearts\n", "TWO\nACEKING\nHEARTS", nullptr, ""},
    {"Queen  spades", "TWO\nACEQUEEN\nSPADES", nullptr, ""},
    {"", "TWO\nACE", &errors::end_error, "a-textio:409"},
    {"seven\nknaves\n", "TWO\nACE", &errors::data_error, "a-tienio:59 instantiated at marlow:21"},
    {"joker", "TWO\nACE", &errors::data_error, "a-tienio:59 instantiated at marlow:22"},
};

// Both reads come before the rank is written, so an error in either leaves just "TWO", a line mark
// and "ACE".
void test_run() {
  rank_io.put(myrank::two);
  text_streams::new_line();
  rank_io.put(myrank::ace);
  myrank arank = rank_io.get();
  mysuit asuit = suit_io.get();
  rank_io.put(arank);
  text_streams::new_line();
  suit_io.put(asuit);
}

TEST(instances, the_test_run_on_the_current_files) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    input_file in(c.input, test_support::stream_kind::other);
    output_file out;
    // Declared after both files, so it is destroyed before them.
    test_support::current_files current(in.get(), out.get());
    if (c.fails == nullptr) {
      test_run();
    } else {
      EXPECT_RAISES(test_run(), *c.fails, c.message);
    }
    EXPECT_EQ(out.written(), c.output);
  }
}

}  // namespace
