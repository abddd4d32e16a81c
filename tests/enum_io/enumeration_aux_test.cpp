// The name scanners and writers of enumeration_aux and the field operations
// of generic_aux, over scratch text files and strings.
#include "enum_io/enumeration_aux.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "enum_io/generic_aux.h"
#include "tests/support/memory_stream.h"
#include "tests/support/raises.h"
#include "tests/support/text_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"

namespace {

using enum_io::const_indexed_string;
using enum_io::indexed_string;
using enum_io::type_set;
using test_support::input_file;
using test_support::output_file;

// ---- get_enum_lit -------------------------------------------------------------

struct scan_case {
  std::string_view input;
  std::string_view word;  // what buf holds
  int length;             // characters taken; more than buf holds for a long word
  std::string_view rest;  // what is left unread
  int page, line, col;
  test_support::stream_kind kind = test_support::stream_kind::regular_file;
};

constexpr auto console = test_support::stream_kind::other;

// A buffer of 5 characters, as for ranks.
constexpr scan_case scans[] = {
    {"  ace\n", "ACE", 3, "\n", 1, 1, 6},
    {"\n\n  King", "KING", 4, "", 1, 3, 7},
    {"Queen,", "QUEEN", 5, ",", 1, 1, 6},
    {"\tx1_y2 z", "X1_Y2", 5, " z", 1, 1, 7},
    {"abcdefgh", "ABCDH", 8, "", 1, 1, 9},  // the last slot takes the overflow
    {"TEN_", "TEN_", 4, "", 1, 1, 5},
    {"TEN_ x", "TEN_", 4, " x", 1, 1, 5},
    {"TE__N", "TE_", 3, "_N", 1, 1, 4},
    {"A\r\n", "A", 1, "\r\n", 1, 1, 2},
    {"5", "", 0, "5", 1, 1, 1},
    {"  _a", "", 0, "_a", 1, 1, 3},
    {"'x'", "'x'", 3, "", 1, 1, 4},
    {"'x'y", "'x'", 3, "y", 1, 1, 4},
    {"'X'", "'X'", 3, "", 1, 1, 4},
    {"''''", "'''", 3, "'", 1, 1, 4},
    {"'\n", "'", 1, "\n", 1, 1, 2},
    {"'", "'", 1, "", 1, 1, 2},
    {"'ab", "'a", 2, "b", 1, 1, 3},
    {"'\x7f'", "'", 1, "\x7f'", 1, 1, 2},
    {"\xC9t\xE9", "\xC9T\xC9", 3, "", 1, 1, 4},
    {"\xB5x", "", 0, "\xB5x", 1, 1, 1},
    {"a\xB5", "A", 1, "\xB5", 1, 1, 2},
    {"\f\n ace", "ACE", 3, "", 2, 2, 5},
    {"\f\n ace", "", 0, "\f\n ace", 1, 1, 1, console},  // 12 is ordinary
    {"x\fy", "X", 1, "\fy", 1, 1, 2, console},
};

TEST(get_enum_lit, takes_one_word_and_leaves_the_rest) {
  for (const scan_case& c : scans) {
    SCOPED_TRACE(testing::Message()
                 << '"' << c.input << '"' << (c.kind == console ? " console" : ""));
    input_file file(c.input, c.kind);
    char buf[5] = {};
    const auto read = enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 1, 5));
    EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(read.buflen)), c.word);
    EXPECT_EQ(read.length, c.length);
    EXPECT_EQ(file->page, c.page);
    EXPECT_EQ(file->line, c.line);
    EXPECT_EQ(file->col, c.col);
    EXPECT_EQ(file.rest(), c.rest);
  }
}

// Fills the stream's buffer as a first read does, and leaves the stream
// where it stood: the next read then finds its bytes in the buffer.
void fill_buffer(std::FILE* stream) {
  const int ch = std::fgetc(stream);
  if (ch != EOF) std::ungetc(ch, stream);
}

// Words that run past a buffer of 16 bytes, beside the table above.
constexpr scan_case long_scans[] = {
    {"            abcdefghij x", "ABCDJ", 10, " x", 1, 1, 23},
    {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nking,", "KING", 4, ",", 1, 17, 5},
    {"ace   two  three_four_five six", "ACE", 3, "   two  three_four_five six", 1, 1, 4},
};

// The same inputs through a stream whose buffer holds them all, so that a
// word with a character after it is read within the buffer; through one of
// 16 bytes, which a word or its blanks may run past; and through one that
// buffers nothing, where each byte is read and pushed back: the same words,
// counters and rest.
TEST(get_enum_lit, reads_alike_within_the_buffer_and_byte_by_byte) {
  using test_support::buffering;
  enum class buffer { whole, small, none };
  std::vector<scan_case> cases(std::begin(scans), std::end(scans));
  cases.insert(cases.end(), std::begin(long_scans), std::end(long_scans));
  for (const scan_case& c : cases) {
    for (const buffer how : {buffer::whole, buffer::small, buffer::none}) {
      SCOPED_TRACE(testing::Message()
                   << '"' << c.input << '"' << (c.kind == console ? " console" : "") << " buffer "
                   << static_cast<int>(how));
      test_support::memory_stream bytes{std::string(c.input)};
      std::FILE* const stream =
          bytes.open("r", how == buffer::none ? buffering::unbuffered : buffering::buffered);
      if (how == buffer::small) std::setvbuf(stream, nullptr, _IOFBF, 16);
      const text_streams::owned_file file(
          test_support::wrap(stream, text_streams::file_mode::in_file, c.kind));
      fill_buffer(stream);
      char buf[5] = {};
      const auto read =
          enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 1, 5));
      EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(read.buflen)), c.word);
      EXPECT_EQ(read.length, c.length);
      EXPECT_EQ(file.get()->page, c.page);
      EXPECT_EQ(file.get()->line, c.line);
      EXPECT_EQ(file.get()->col, c.col);
      std::string rest;
      for (int ch; (ch = std::fgetc(stream)) != EOF;) rest += static_cast<char>(ch);
      EXPECT_EQ(rest, c.rest);
    }
  }
}

// Blanks, line marks and a word taken at once from the buffer stop their
// counters at the limit as one step at a time does.
TEST(get_enum_lit, counters_read_at_once_stay_at_their_limit) {
  constexpr int limit = INT_MAX;
  struct {
    std::string_view input;
    int line, col;              // before
    int line_after, col_after;  // after
  } const cases[] = {
      {"  ace x", 1, limit - 10, 1, limit - 5}, {"  ace x", 1, limit - 3, 1, limit},
      {"  ace x", 1, limit, 1, limit},          {"\n\n ace x", limit - 1, 9, limit, 5},
      {"\n ace x", limit, 9, limit, 5},         {" ace x", 1, limit - 4, 1, limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << "\" line " << c.line << " col " << c.col);
    input_file file(c.input);
    fill_buffer(file->stream);
    file->line = c.line;
    file->col = c.col;
    char buf[5] = {};
    const auto read = enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 1, 5));
    EXPECT_EQ(read.buflen, 3);
    EXPECT_EQ(file->line, c.line_after);
    EXPECT_EQ(file->col, c.col_after);
    EXPECT_EQ(file.rest(), " x");
  }
}

TEST(get_enum_lit, fills_a_buffer_with_its_own_index_range) {
  input_file file("ab");
  char buf[3] = {'#', '#', '#'};
  const auto read = enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 7, 9));
  EXPECT_EQ(read.buflen, 2);
  EXPECT_EQ(std::string_view(buf, 3), "AB#");
}

TEST(get_enum_lit, consumes_a_very_long_word_to_its_end) {
  std::string input = "  " + std::string(10'000'000, 'w') + "x1;rest";
  input_file file(input);
  char buf[5] = {};
  const auto read = enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 1, 5));
  EXPECT_EQ(read.length, 10'000'002);
  EXPECT_EQ(read.buflen, 5);
  EXPECT_EQ(std::string_view(buf, 5), "WWWW1");
  EXPECT_EQ(file->col, 3 + 10'000'002);
  EXPECT_EQ(file.rest(), ";rest");
}

struct scan_error_case {
  std::string_view input;
  int line, col;  // counters after the error
};

TEST(get_enum_lit, end_of_input_before_a_word_raises_end_error) {
  constexpr scan_error_case ends[] = {{"", 1, 1}, {"  \n\t \n", 3, 1}, {" \t ", 1, 4}};
  for (const scan_error_case& c : ends) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    input_file file(c.input);
    char buf[5];
    EXPECT_RAISES(enum_io::enumeration_aux::get_enum_lit(file.get(), indexed_string(buf, 1, 5)),
                  errors::end_error, "a-textio:409");
    EXPECT_EQ(file->line, c.line);
    EXPECT_EQ(file->col, c.col);
    EXPECT_EQ(file.rest(), "");
  }
}

TEST(get_enum_lit, checks_the_file_before_reading) {
  char buf[5];
  EXPECT_RAISES(enum_io::enumeration_aux::get_enum_lit(nullptr, indexed_string(buf, 1, 5)),
                errors::status_error, "s-fileio:174");
  output_file out;
  EXPECT_RAISES(enum_io::enumeration_aux::get_enum_lit(out.get(), indexed_string(buf, 1, 5)),
                errors::mode_error, "s-fileio:176");
  EXPECT_EQ(out->col, 1);
}

// ---- scan_enum_lit ------------------------------------------------------------

struct string_scan_case {
  std::string_view from;
  int first_index;
  int start, stop;      // when message is empty
  const char* message;  // data_error (or end_error for "a-tigeau:452")
};

constexpr string_scan_case string_scans[] = {
    {"  hearts  ", 1, 3, 8, ""},
    {"CLUBS SPADES", 1, 1, 5, ""},
    {" spades", 10, 11, 16, ""},
    {"\tx", 1, 2, 2, ""},
    {"SPADESX", 1, 1, 7, ""},
    {"SPADES_", 1, 1, 7, ""},
    {"TE__N", 1, 1, 3, ""},
    {"a_b_c9!", 1, 1, 6, ""},
    {"\xC9t\xE9\xB5", 1, 1, 3, ""},
    {"'a'", 1, 1, 3, ""},
    {" 'a'b", 3, 4, 6, ""},
    {"'''", 1, 1, 3, ""},
    {"", 1, 0, 0, "a-tigeau:452"},
    {"   ", 1, 0, 0, "a-tigeau:452"},
    {" \t", 5, 0, 0, "a-tigeau:452"},
    {"\nSPADES", 1, 0, 0, "a-tienau:239"},
    {"7clubs", 1, 0, 0, "a-tienau:239"},
    {"_a", 1, 0, 0, "a-tienau:239"},
    {"\xB5", 1, 0, 0, "a-tienau:239"},
    {"'", 1, 0, 0, "a-tienau:210"},
    {"  '", 1, 0, 0, "a-tienau:210"},
    {"'a", 1, 0, 0, "a-tienau:219"},
    {"'ab", 1, 0, 0, "a-tienau:229"},
    {"'\x7f'", 1, 0, 0, "a-tienau:229"},
    {"'\n", 1, 0, 0, "a-tienau:229"},
};

TEST(scan_enum_lit, finds_the_first_word_or_raises) {
  for (const string_scan_case& c : string_scans) {
    SCOPED_TRACE(testing::Message() << '"' << c.from << "\" from " << c.first_index);
    const const_indexed_string from(c.from, c.first_index);
    const std::string_view message = c.message;
    if (message.empty()) {
      const auto bounds = enum_io::enumeration_aux::scan_enum_lit(from);
      EXPECT_EQ(bounds.start, c.start);
      EXPECT_EQ(bounds.stop, c.stop);
    } else if (message == "a-tigeau:452") {
      EXPECT_RAISES(enum_io::enumeration_aux::scan_enum_lit(from), errors::end_error, c.message);
    } else {
      EXPECT_RAISES(enum_io::enumeration_aux::scan_enum_lit(from), errors::data_error, c.message);
    }
  }
}

TEST(scan_enum_lit, reads_nothing_past_the_string) {
  // The characters after `last` would extend the word if they were read.
  const std::string_view text = "ab_cd'e'";
  EXPECT_EQ(enum_io::enumeration_aux::scan_enum_lit(const_indexed_string(text.substr(0, 3))).stop,
            3);
  EXPECT_RAISES(enum_io::enumeration_aux::scan_enum_lit(const_indexed_string(text.substr(5, 2))),
                errors::data_error, "a-tienau:219");
  const auto top = enum_io::enumeration_aux::scan_enum_lit(const_indexed_string("xy", INT_MAX - 1));
  EXPECT_EQ(top.start, INT_MAX - 1);
  EXPECT_EQ(top.stop, INT_MAX);
}

// ---- put into a file ------------------------------------------------------------

struct put_case {
  std::string_view item;
  int width;
  type_set set;
  int line_length, col_before;
  std::string_view written;
  int line_after, col_after;
};

constexpr type_set upper = type_set::upper_case, lower = type_set::lower_case;

// enumeration_aux::put with room for any lower-cased name of these tests.
void put_name(text_streams::file_type file, std::string_view item, enum_io::field width,
              type_set set) {
  std::array<char, 64> room;
  enum_io::enumeration_aux::put(file, item, width, set, room);
}

constexpr put_case put_cases[] = {
    {"TWO", 0, upper, 0, 1, "TWO", 1, 4},
    {"ACE", 6, lower, 0, 1, "ace   ", 1, 7},
    {"PLAYERONE", 3, upper, 0, 1, "PLAYERONE", 1, 10},
    {"QUEEN", 5, lower, 0, 1, "queen", 1, 6},
    {"NAVY_BLUE2", 0, lower, 0, 1, "navy_blue2", 1, 11},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456", 0, lower, 0, 1, "abcdefghijklmnopqrstuvwxyz_0123456", 1,
     35},  // longer than a string's inline buffer
    {"\xC9T\xC9\xDE", 0, lower, 0, 1, "\xE9t\xE9\xFE", 1, 5},
    {"'X'", 4, lower, 0, 1, "'X' ", 1, 5},
    {"'X'", 0, upper, 0, 1, "'X'", 1, 4},
    {"", 3, upper, 0, 1, "   ", 1, 4},  // an empty name: its blanks alone
    {"SPADES", 0, upper, 10, 8, "\nSPADES", 2, 7},
    {"SPADES", 0, upper, 10, 5, "SPADES", 1, 11},  // ends exactly at the line's end
    {"SPADES", 0, upper, 10, 6, "\nSPADES", 2, 7},
    {"SPADES", 0, upper, 6, 1, "SPADES", 1, 7},
    {"SPADES", 0, upper, 6, 2, "\nSPADES", 2, 7},
    {"SPADES", 8, upper, 6, 1, "SPADES\n  ", 2, 3},  // blanks break the line by themselves
    {"SPADES", 8, upper, 9, 3, "SPADES \n ", 2, 2},
};

TEST(enumeration_aux_put, writes_the_name_in_its_field) {
  for (const put_case& c : put_cases) {
    SCOPED_TRACE(testing::Message() << c.item << " width " << c.width << " line_length "
                                    << c.line_length << " col " << c.col_before);
    output_file file(c.line_length);
    file->col = c.col_before;
    put_name(file.get(), c.item, static_cast<enum_io::field>(c.width), c.set);
    EXPECT_EQ(file.written(), c.written);
    EXPECT_EQ(file->line, c.line_after);
    EXPECT_EQ(file->col, c.col_after);
  }
}

// The same fields through a stream whose buffer has the room for them, so
// that a field that fits its line is written in one copy; through one of 8
// bytes, which a field may not fit; and through one that buffers nothing:
// the same bytes and counters. A byte written first sets the buffer up.
TEST(enumeration_aux_put, writes_alike_within_the_buffer_and_byte_by_byte) {
  using test_support::buffering;
  enum class buffer { whole, small, none };
  for (const put_case& c : put_cases) {
    for (const buffer how : {buffer::whole, buffer::small, buffer::none}) {
      SCOPED_TRACE(testing::Message()
                   << c.item << " width " << c.width << " line_length " << c.line_length << " col "
                   << c.col_before << " buffer " << static_cast<int>(how));
      test_support::memory_stream bytes;
      std::FILE* const stream =
          bytes.open("w", how == buffer::none ? buffering::unbuffered : buffering::buffered);
      if (how == buffer::small) std::setvbuf(stream, nullptr, _IOFBF, 8);
      std::fputc('#', stream);
      {
        const text_streams::owned_file file(
            test_support::wrap(stream, text_streams::file_mode::out_file));
        text_streams::set_line_length(file.get(), c.line_length);
        file.get()->col = c.col_before;
        put_name(file.get(), c.item, static_cast<enum_io::field>(c.width), c.set);
        EXPECT_EQ(file.get()->line, c.line_after);
        EXPECT_EQ(file.get()->col, c.col_after);
        std::fflush(stream);
        std::string expected = "#";
        expected += c.written;
        EXPECT_EQ(bytes.written(), expected);
        file.get()->col = 1;  // nothing more at the close
      }
    }
  }
}

TEST(enumeration_aux_put, widest_field_fills_to_255) {
  output_file file;
  put_name(file.get(), "QUEEN", 255, upper);
  EXPECT_EQ(file.written(), "QUEEN" + std::string(250, ' '));
  EXPECT_EQ(file->col, 256);
}

TEST(enumeration_aux_put, widths_outside_the_field_range_are_refused) {
  output_file file;
  for (int width : {-1, 256, 300}) {
    SCOPED_TRACE(width);
    EXPECT_RAISES(put_name(file.get(), "QUEEN", width, upper), errors::constraint_error,
                  "enum_io range check failed");
  }
  EXPECT_EQ(file.written(), "");
}

TEST(enumeration_aux_put, refusals_write_nothing) {
  output_file narrow(5);
  narrow->col = 3;
  EXPECT_RAISES(put_name(narrow.get(), "SPADES", 8, upper), errors::layout_error, "a-tigeau:83");
  EXPECT_EQ(narrow.written(), "");
  EXPECT_EQ(narrow->col, 3);
  EXPECT_EQ(narrow->line, 1);

  EXPECT_RAISES(put_name(nullptr, "TWO", 0, upper), errors::status_error, "s-fileio:187");
  input_file in("");
  EXPECT_RAISES(put_name(in.get(), "TWO", 0, upper), errors::mode_error, "s-fileio:189");
}

// A line bounded at the counter's limit still breaks: the column after its
// last character must be counted, so it holds one character less, and the
// fit check and the writer break at that same column. A name goes whole onto
// the next line instead of raising half-written.
struct limit_case {
  const char* what;
  int col_before;
  std::string_view item;
  enum { name, characters } by;  // the name writer, or one put a character
  std::string_view written;
  int line_after, col_after;
};

constexpr limit_case at_the_limit[] = {
    {"a name that fits", INT_MAX - 3, "ACE", limit_case::name, "ACE", 1, INT_MAX},
    {"a name one too long", INT_MAX - 2, "ACE", limit_case::name, "\nACE", 2, 4},
    {"a name from the last column", INT_MAX - 1, "TWO", limit_case::name, "\nTWO", 2, 4},
    {"a name at the column past it", INT_MAX, "K", limit_case::name, "\nK", 2, 2},
    {"characters that reach the last column", INT_MAX - 2, "AB", limit_case::characters, "AB", 1,
     INT_MAX},
    {"characters across the last column", INT_MAX - 2, "ABC", limit_case::characters, "AB\nC", 2,
     2},
};

TEST(enumeration_aux_put, a_line_bounded_at_the_counter_limit_breaks_whole_names) {
  for (const limit_case& c : at_the_limit) {
    SCOPED_TRACE(c.what);
    output_file file(INT_MAX);
    file->col = c.col_before;
    if (c.by == limit_case::characters) {
      for (const char ch : c.item) text_streams::put(file.get(), ch);
    } else {
      put_name(file.get(), c.item, 0, upper);
    }
    EXPECT_EQ(file.written(), c.written);
    EXPECT_EQ(file->line, c.line_after);
    EXPECT_EQ(file->col, c.col_after);
  }
}

// The room for a lowered name is the caller's: a short one is refused in every
// build, before anything is written; an upper-case name needs none.
TEST(enumeration_aux_put, a_room_shorter_than_the_name_is_refused) {
  const std::string name(23, 'N');
  struct {
    std::size_t room;
    type_set set;
    const char* written;
  } cases[] = {{4, lower, ""}, {22, lower, ""}, {0, upper, "NNNNNNNNNNNNNNNNNNNNNNN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    output_file file;
    std::array<char, 32> room{};
    const auto attempt = [&] {
      enum_io::enumeration_aux::put(file.get(), name, 0, c.set, std::span(room).first(c.room));
    };
    if (*c.written == '\0') {
      EXPECT_RAISES(attempt(), errors::constraint_error, "a-tienau:43 range check failed");
    } else {
      attempt();
    }
    EXPECT_EQ(file.written(), c.written);
    EXPECT_EQ(room[c.room], '\0') << "nothing written past the room";
  }
}

// ---- puts: into a string --------------------------------------------------------

struct puts_case {
  std::string_view item;
  type_set set;
  int to_length, first_index;
  std::string_view after;  // the whole of `to`; unchanged "#..." after a refusal
  enum { written, refused } result;
};

constexpr auto put_written = puts_case::written;
constexpr auto put_refused = puts_case::refused;

constexpr puts_case puts_into_strings[] = {
    {"CLUBS", upper, 8, 1, "CLUBS   ", put_written}, {"SPADES", upper, 6, 1, "SPADES", put_written},
    {"QUEEN", lower, 7, 5, "queen  ", put_written},  {"'X'", lower, 4, 1, "'X' ", put_written},
    {"SPADES", upper, 4, 1, "####", put_refused},    {"A", upper, 0, 3, "", put_refused},
};

TEST(puts, writes_at_the_left_of_the_string) {
  for (const puts_case& c : puts_into_strings) {
    SCOPED_TRACE(testing::Message()
                 << c.item << " into " << c.to_length << " from " << c.first_index);
    std::string to(static_cast<std::size_t>(c.to_length), '#');
    const indexed_string target(std::span<char>(to), c.first_index);
    if (c.result == put_refused) {
      EXPECT_RAISES(enum_io::enumeration_aux::puts(target, c.item, c.set), errors::layout_error,
                    "a-tienau:165");
    } else {
      enum_io::enumeration_aux::puts(target, c.item, c.set);
    }
    EXPECT_EQ(to, c.after);
  }
}

// ---- generic_aux --------------------------------------------------------------

TEST(string_skip, finds_the_first_character_that_is_no_blank) {
  EXPECT_EQ(enum_io::generic_aux::string_skip(" \t x "), 4);
  EXPECT_EQ(enum_io::generic_aux::string_skip(const_indexed_string("\nx", 20)), 20);
  EXPECT_EQ(enum_io::generic_aux::string_skip(const_indexed_string("  x", INT_MAX - 2)), INT_MAX);
  EXPECT_RAISES(enum_io::generic_aux::string_skip(const_indexed_string(" ", INT_MAX)),
                errors::end_error, "a-tigeau:452");
}

TEST(field_store, counts_every_character_and_keeps_the_last_in_the_last_slot) {
  input_file file("");
  char buf[3] = {};
  enum_io::generic_aux::field_store word(indexed_string(buf, 1, 3));
  for (char c : std::string_view("abcd")) word.store(file.get(), c);
  EXPECT_EQ(word.kept(), 3);
  EXPECT_EQ(word.taken(), 4);
  EXPECT_EQ(std::string_view(buf, 3), "abd");
  EXPECT_EQ(file->col, 5);

  char none[1] = {'#'};
  enum_io::generic_aux::field_store nothing(indexed_string(none, 1, 0));
  nothing.store(file.get(), 'x');
  EXPECT_EQ(nothing.kept(), 0);
  EXPECT_EQ(nothing.taken(), 1);
  EXPECT_EQ(none[0], '#');
  EXPECT_EQ(file->col, 6);

  file->col = INT_MAX;
  word.store(file.get(), 'x');
  EXPECT_EQ(file->col, INT_MAX);
}

TEST(generic_aux_characters, read_and_push_back_without_counting) {
  input_file file("ab");
  EXPECT_EQ(enum_io::generic_aux::nextc(file.get()), 'a');
  EXPECT_EQ(enum_io::generic_aux::getc(file.get()), 'a');
  enum_io::generic_aux::ungetc('z', file.get());
  enum_io::generic_aux::ungetc(EOF, file.get());
  EXPECT_EQ(enum_io::generic_aux::getc(file.get()), 'z');
  EXPECT_EQ(enum_io::generic_aux::getc(file.get()), 'b');
  EXPECT_EQ(enum_io::generic_aux::nextc(file.get()), EOF);
  EXPECT_EQ(enum_io::generic_aux::getc(file.get()), EOF);
  EXPECT_EQ(file->col, 1);
}

TEST(generic_aux_characters, read_errors_carry_their_own_messages) {
  // A buffered stream whose every read fails.
  test_support::memory_stream failing;
  failing.fail_from(test_support::stream_call::read, 0);
  text_streams::owned_file file(
      text_streams::open_stream(failing.open("r", test_support::buffering::buffered),
                                text_streams::file_mode::in_file, false));
  EXPECT_RAISES(enum_io::generic_aux::getc(file), errors::device_error, "a-tigeau:101");
  EXPECT_RAISES(enum_io::generic_aux::nextc(file), errors::device_error, "a-tigeau:401");
  // The name scanner reads through the text streams and reports their errors.
  char buf[5];
  EXPECT_RAISES(enum_io::enumeration_aux::get_enum_lit(file, indexed_string(buf, 1, 5)),
                errors::device_error, "a-textio:778");
}

}  // namespace
