// Tests of reading: counters across line and page marks, the look-ahead
// flags, regular files against pipes, checks and read failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "tests/support/raises.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

using namespace std::string_view_literals;
namespace ts = text_streams;

// Checks text input by running reading operations on small inputs and comparing, after each one,
// its outcome as text and the position of the file. The enumerators let tables hold operations as
// data; perform turns one into a call and folds its result or the error raised into one string.
// run_steps plays a list of steps on one open file, where counters and pending marks carry over
// from step to step, so the order within a list matters. Later tests call perform or the
// operations directly, some of them on memory streams that count the bytes delivered or fail from
// a chosen read on.
enum class op {
  get,
  look_ahead,
  end_of_line,
  end_of_page,
  end_of_file,
  skip_line,
  skip_page,
  set_col,
  set_line,
  getc,
  nextc,
  ungetc
};

enum class source { regular, pipe };

// One operation, its result and the position after it. Results: the
// character read, "eol" for a look-ahead at a line end, "true"/"false", "ok",
// or the error raised.
struct step {
  op what;
  // The spacing for skip_line, the target for set_col and set_line, the character for ungetc.
  // perform ignores it for the other operations, and the step lists write 0 there.
  int arg;
  // A view, not a copy: it must refer to text that outlives the table, as the string literals do.
  std::string_view result;
  // Page, line and column, then two flags: a line mark has been read but not counted yet, and so
  // has a page mark after it. Flags left off a row are expected to be false, so a step that has to
  // clear them is checked too.
  position after;
};

struct reading_case {
  std::string_view name;
  source from;
  // A plain literal converts only up to its first NUL. An input that holds one needs the sv
  // suffix, as "\0\xff\x80\x7f"sv does; without it that input would be empty.
  std::string_view input;
  // Run in order on one file: a row starts from the counters, flags and unread bytes that the row
  // before it left behind.
  std::vector<step> steps;
};

// Runs one operation and gives its outcome as text, so that tables can compare results and errors
// in the same way. The switch runs inside outcome, which reports an error raised there as a
// string; an operation that returns nothing leaves the initial "ok" in place.
std::string perform(file_type file, op what, int arg) {
  std::string result = "ok";
  const std::string failure = outcome([&] {
    switch (what) {
      case op::get:
        // The cast keeps byte 0xFF apart from the end of the file. Where char is signed, 0xFF
        // would widen to -1, the usual value of EOF, and be shown as such instead of as "\xff".
        result = show_char(static_cast<unsigned char>(ts::get(file)));
        break;
      case op::look_ahead: {
        const ts::look_ahead_result r = ts::look_ahead(file);
        // At a line end the item has to be NUL. Anything else gives a different string, so a row
        // that expects "eol" also checks the item without a column of its own.
        result = r.end_of_line ? (r.item == '\0' ? "eol" : "eol with an item")
                               : show_char(static_cast<unsigned char>(r.item));
        break;
      }
      case op::end_of_line:
        result = ts::end_of_line(file) ? "true" : "false";
        break;
      case op::end_of_page:
        result = ts::end_of_page(file) ? "true" : "false";
        break;
      case op::end_of_file:
        result = ts::end_of_file(file) ? "true" : "false";
        break;
      case op::skip_line:
        ts::skip_line(file, arg);
        break;
      case op::skip_page:
        ts::skip_page(file);
        break;
      case op::set_col:
        ts::set_col(file, arg);
        break;
      case op::set_line:
        ts::set_line(file, arg);
        break;
      case op::getc:
        // getc and nextc return an int that may be EOF, so it is passed on without a cast;
        // narrowing it would turn the end of the file into a character.
        result = show_char(ts::getc(file));
        break;
      case op::nextc:
        result = show_char(ts::nextc(file));
        break;
      case op::ungetc:
        // The argument may be EOF as well as a character. The last reading case passes it and
        // expects "ok", with the following getc still at the end of the file.
        ts::ungetc(arg, file);
        break;
    }
  });
  // A raised error wins over the result, which may still hold its initial "ok" when the call did
  // not return.
  return failure == "ok" ? result : failure;
}

// Checks the position after each step, including one that raised, since a failing operation may
// have counted part of its way: set_col to 9 on "abc" raises and leaves column 4. A mismatch does
// not stop the list, so later failures can be mere consequences of the first one reported.
void run_steps(file_type file, const std::vector<step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Counted from 1, so that a failure names the row of the step list as a reader would count it.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    EXPECT_EQ(perform(file, steps[i].what, steps[i].arg), steps[i].result);
    EXPECT_EQ(position_of(file), steps[i].after);
  }
}

// Short names for the two flags at the end of a position. T, F means that only a line mark is
// pending; T, T that a page mark after it is pending too.
constexpr bool T = true;
constexpr bool F = false;

const std::vector<reading_case>& reading_cases() {
  static const std::vector<reading_case> cases = {
      // Page marks.
      {"page mark ends a page on a regular file",
       source::regular,
       "A\n\fB",
       {{op::get, 0, "A", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, T}},
        {op::get, 0, "B", {2, 1, 2}},
        {op::end_of_file, 0, "true", {2, 1, 2}}}},
      {"page mark is an ordinary character on a pipe",
       source::pipe,
       "A\n\fB",
       {{op::get, 0, "A", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, F}},
        {op::end_of_page, 0, "false", {1, 1, 2, T, F}},
        {op::get, 0, "\\x0c", {1, 2, 2}},
        {op::get, 0, "B", {1, 2, 3}},
        {op::end_of_page, 0, "false", {1, 2, 3}},
        {op::end_of_file, 0, "true", {1, 2, 3}}}},
      {"skip_line counts the marks end_of_file consumed",
       source::regular,
       "A\n\fB",
       {{op::get, 0, "A", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, T}},
        {op::skip_line, 1, "ok", {2, 1, 1}},
        {op::get, 0, "B", {2, 1, 2}}}},
      {"end_of_page on a regular file",
       source::regular,
       "a\n\fb",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_page, 0, "true", {1, 1, 2, T, F}},
        {op::end_of_page, 0, "true", {1, 1, 2, T, F}},
        {op::get, 0, "b", {2, 1, 2}}}},
      {"end_of_page before a plain line",
       source::regular,
       "a\nb",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_page, 0, "false", {1, 1, 2, T, F}},
        {op::look_ahead, 0, "eol", {1, 1, 2, T, F}},
        {op::end_of_line, 0, "true", {1, 1, 2, T, F}},
        {op::get, 0, "b", {1, 2, 2}}}},
      {"a last line mark ends the page and the file",
       source::regular,
       "a\n",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_page, 0, "true", {1, 1, 2, T, F}},
        {op::end_of_file, 0, "true", {1, 1, 2, T, F}},
        {op::get, 0, "END_ERROR a-textio:409", {1, 2, 1}}}},
      {"a line and a page mark are the end of a regular file",
       source::regular,
       "\n\f",
       {{op::end_of_file, 0, "true", {1, 1, 1, T, T}},
        {op::end_of_page, 0, "true", {1, 1, 1, T, T}},
        {op::get, 0, "END_ERROR a-textio:409", {2, 1, 1}}}},
      {"a line and a form feed are not the end of a pipe",
       source::pipe,
       "\n\f",
       {{op::end_of_file, 0, "false", {1, 1, 1, T, F}}, {op::get, 0, "\\x0c", {1, 2, 2}}}},

      // Look-ahead and line ends.
      {"look_ahead consumes nothing",
       source::regular,
       "ab\ncd",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "b", {1, 1, 3}},
        {op::look_ahead, 0, "eol", {1, 1, 3}},
        {op::end_of_line, 0, "true", {1, 1, 3}},
        {op::get, 0, "c", {1, 2, 2}},
        {op::look_ahead, 0, "d", {1, 2, 2}},
        {op::get, 0, "d", {1, 2, 3}},
        {op::look_ahead, 0, "eol", {1, 2, 3}},
        {op::end_of_line, 0, "true", {1, 2, 3}}}},
      {"look_ahead at a page mark of a regular file is the end of a line",
       source::regular,
       "\fa",
       {{op::look_ahead, 0, "eol", {1, 1, 1}}, {op::get, 0, "a", {2, 1, 2}}}},
      {"end_of_file before and after an unterminated last line",
       source::pipe,
       "X",
       {{op::end_of_file, 0, "false", {1, 1, 1}},
        {op::get, 0, "X", {1, 1, 2}},
        {op::end_of_file, 0, "true", {1, 1, 2}}}},
      {"a CR before an LF is an ordinary character",
       source::pipe,
       "a\r\nb",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "\\x0d", {1, 1, 3}},
        {op::end_of_line, 0, "true", {1, 1, 3}},
        {op::get, 0, "b", {1, 2, 2}}}},
      {"NUL and bytes above 127 are characters",
       source::regular,
       "\0\xff\x80\x7f"sv,
       {{op::get, 0, "\\x00", {1, 1, 2}},
        {op::get, 0, "\\xff", {1, 1, 3}},
        {op::get, 0, "\\x80", {1, 1, 4}},
        {op::get, 0, "\\x7f", {1, 1, 5}},
        {op::get, 0, "END_ERROR a-textio:409", {1, 1, 5}}}},
      {"a byte 0xFF ahead is a character, not the end of the file",
       source::regular,
       "\xff\n\xff"sv,
       {{op::look_ahead, 0, "\\xff", {1, 1, 1}},
        {op::end_of_line, 0, "false", {1, 1, 1}},
        {op::end_of_page, 0, "false", {1, 1, 1}},
        {op::end_of_file, 0, "false", {1, 1, 1}},
        {op::get, 0, "\\xff", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, F}},
        {op::get, 0, "\\xff", {1, 2, 2}},
        {op::end_of_file, 0, "true", {1, 2, 2}}}},
      {"an empty regular file",
       source::regular,
       "",
       {{op::end_of_page, 0, "true", {1, 1, 1}},
        {op::end_of_file, 0, "true", {1, 1, 1}},
        {op::end_of_line, 0, "true", {1, 1, 1}},
        {op::look_ahead, 0, "eol", {1, 1, 1}},
        {op::get, 0, "END_ERROR a-textio:409", {1, 1, 1}},
        {op::skip_page, 0, "END_ERROR a-textio:1683", {1, 1, 1}}}},
      {"an empty pipe",
       source::pipe,
       "",
       {{op::end_of_page, 0, "false", {1, 1, 1}},
        {op::end_of_file, 0, "true", {1, 1, 1}},
        {op::get, 0, "END_ERROR a-textio:409", {1, 1, 1}}}},

      // skip_line.
      {"skip_line over a last line on a regular file",
       source::regular,
       "abc\n",
       {{op::skip_line, 1, "ok", {2, 1, 1}},
        {op::end_of_file, 0, "true", {2, 1, 1}},
        {op::skip_line, 1, "END_ERROR a-textio:1596", {2, 1, 1}}}},
      {"skip_line over a last line on a pipe",
       source::pipe,
       "abc\n",
       {{op::skip_line, 1, "ok", {1, 2, 1}},
        {op::end_of_file, 0, "true", {1, 2, 1}},
        {op::skip_line, 1, "END_ERROR a-textio:1596", {1, 2, 1}}}},
      {"skip_line over an unterminated last line, regular",
       source::regular,
       "abc",
       {{op::skip_line, 1, "ok", {2, 1, 1}},
        {op::skip_line, 1, "END_ERROR a-textio:1596", {2, 1, 1}}}},
      {"skip_line over an unterminated last line, pipe",
       source::pipe,
       "abc",
       {{op::skip_line, 1, "ok", {1, 2, 1}},
        {op::skip_line, 1, "END_ERROR a-textio:1596", {1, 2, 1}}}},
      {"skip_line with a spacing",
       source::regular,
       "a\nb\nc",
       {{op::skip_line, 2, "ok", {1, 3, 1}},
        {op::get, 0, "c", {1, 3, 2}},
        {op::skip_line, 0, "CONSTRAINT_ERROR a-textio:1572 explicit raise", {1, 3, 2}}}},

      // skip_page.
      {"skip_page to a page mark",
       source::regular,
       "a\nb\fc",
       {{op::skip_page, 0, "ok", {2, 1, 1}}, {op::get, 0, "c", {2, 1, 2}}}},
      {"skip_page reads a pipe to its end",
       source::pipe,
       "a\nb\fc",
       {{op::skip_page, 0, "ok", {2, 1, 1}}, {op::get, 0, "END_ERROR a-textio:409", {2, 1, 1}}}},
      {"skip_page after a pending line mark",
       source::regular,
       "a\nb\fc",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_page, 0, "false", {1, 1, 2, T, F}},
        {op::skip_page, 0, "ok", {2, 1, 1}},
        {op::get, 0, "c", {2, 1, 2}}}},
      {"skip_page after a pending line mark at the end",
       source::regular,
       "a\n",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_file, 0, "true", {1, 1, 2, T, F}},
        {op::skip_page, 0, "ok", {2, 1, 1}},
        {op::skip_page, 0, "END_ERROR a-textio:1683", {2, 1, 1}}}},
      {"skip_page after pending line and page marks",
       source::regular,
       "a\n\fb",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, T}},
        {op::skip_page, 0, "ok", {2, 1, 1}},
        {op::get, 0, "b", {2, 1, 2}}}},

      // set_col and set_line on input.
      {"set_col forward on the line",
       source::regular,
       "abcdef",
       {{op::set_col, 4, "ok", {1, 1, 4}},
        {op::get, 0, "d", {1, 1, 5}},
        {op::set_col, 5, "ok", {1, 1, 5}},
        {op::set_col, 0, "CONSTRAINT_ERROR a-textio:1339 explicit raise", {1, 1, 5}}}},
      {"set_col behind the column goes to a later line",
       source::pipe,
       "ab\ncdef",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "b", {1, 1, 3}},
        {op::set_col, 2, "ok", {1, 2, 2}},
        {op::get, 0, "d", {1, 2, 3}}}},
      {"set_col past the end",
       source::pipe,
       "abc",
       {{op::set_col, 9, "END_ERROR a-textio:1394", {1, 1, 4}}}},
      {"set_col counts a pending line mark but not the page mark",
       source::regular,
       "a\n\fbc",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::end_of_file, 0, "false", {1, 1, 2, T, T}},
        {op::set_col, 2, "ok", {1, 2, 2}},
        {op::get, 0, "c", {1, 2, 3}}}},
      {"set_col across a page mark",
       source::regular,
       "ab\fcd",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "b", {1, 1, 3}},
        {op::set_col, 2, "ok", {2, 1, 2}},
        {op::get, 0, "d", {2, 1, 3}}}},
      {"set_line forward",
       source::regular,
       "a\nb\nc",
       {{op::set_line, 3, "ok", {1, 3, 1}},
        {op::get, 0, "c", {1, 3, 2}},
        {op::set_line, 3, "ok", {1, 3, 2}},
        {op::set_line, 0, "CONSTRAINT_ERROR a-textio:1466 explicit raise", {1, 3, 2}}}},
      {"set_line back reaches the next page of a regular file",
       source::regular,
       "a\nb\n",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "b", {1, 2, 2}},
        {op::set_line, 1, "ok", {2, 1, 1}}}},
      {"set_line back reads a pipe to its end",
       source::pipe,
       "a\nb\n",
       {{op::get, 0, "a", {1, 1, 2}},
        {op::get, 0, "b", {1, 2, 2}},
        {op::set_line, 1, "END_ERROR a-textio:1596", {1, 3, 1}}}},

      // The raw character primitives.
      {"getc, nextc and ungetc count nothing",
       source::pipe,
       "x\n",
       {{op::nextc, 0, "x", {1, 1, 1}},
        {op::getc, 0, "x", {1, 1, 1}},
        {op::ungetc, 'x', "ok", {1, 1, 1}},
        {op::getc, 0, "x", {1, 1, 1}},
        {op::getc, 0, "\\x0a", {1, 1, 1}},
        {op::nextc, 0, "EOF", {1, 1, 1}},
        {op::ungetc, EOF, "ok", {1, 1, 1}},
        {op::getc, 0, "EOF", {1, 1, 1}}}},
  };
  return cases;
}

TEST(reading, follows_the_counters_through_each_case) {
  for (const reading_case& c : reading_cases()) {
    SCOPED_TRACE(std::string(c.name));
    // Declared before input, so it is destroyed after it and the name outlives the open file. A
    // pipe case reads its text from the pipe and does not use this file.
    temp_path file(c.input);
    owned_file input(c.from == source::regular ? open_regular_input(file)
                                               : open_pipe_input(c.input));
    // The expectations of a case depend on how the opened stream was classified. A wrong kind ends
    // the test here, rather than as a series of puzzling mismatches in marks and counters.
    ASSERT_EQ(input->is_regular_file, c.from == source::regular);
    run_steps(input, c.steps);
  }
}

// get of every byte value: only LM, and on a regular file PM, are marks.
TEST(reading, reads_every_byte_value) {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256. Each byte
  // ends up at the index equal to its value, which the substr calls below rely on.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  struct {
    source from;
    std::string expected;
    position after;
  } cases[] = {
      {source::regular, bytes.substr(0, 10) + bytes.substr(11, 1) + bytes.substr(13), {2, 1, 245}},
      {source::pipe, bytes.substr(0, 10) + bytes.substr(11), {1, 2, 246}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from == source::regular ? "regular" : "pipe");
    temp_path file(bytes);
    owned_file input(c.from == source::regular ? open_regular_input(file) : open_pipe_input(bytes));
    // Exactly as many characters are read as are expected, because get raises at the end of the
    // file instead of returning a value. The get after the comparisons then shows that nothing was
    // left over.
    std::string got;
    while (got.size() < c.expected.size()) got += ts::get(input);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(position_of(input), c.after);
    EXPECT_RAISES(ts::get(input), errors::end_error, "a-textio:409");
  }
}

// A stream that is not regular is never read past a line mark just to look
// for a page mark; a regular one is, and gets the byte pushed back.
TEST(reading, reads_no_further_than_needed_on_streams_that_are_not_regular) {
  constexpr auto regular = stream_kind::regular_file;
  constexpr auto other = stream_kind::other;
  struct {
    const char* name;
    stream_kind kind;
    op what;
    int arg;
    const char* result;
    std::size_t delivered;  // bytes the stream library took from the stream
    position after;
    char next;  // what get reads afterwards
  } cases[] = {
      {"skip_line, regular", regular, op::skip_line, 1, "ok", 5, {1, 2, 1}, 'X'},
      {"skip_line, not regular", other, op::skip_line, 1, "ok", 4, {1, 2, 1}, 'X'},
      {"set_line, not regular", other, op::set_line, 2, "ok", 4, {1, 2, 1}, 'X'},
      {"end_of_page, not regular", other, op::end_of_page, 0, "false", 0, {1, 1, 1}, 'a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Five bytes, with the line mark as the fourth. skip_line on a regular stream takes the X as
    // well, to see whether it is a page mark, hence 5 delivered; on another stream it stops at 4.
    // end_of_page on that other stream answers false without reading, hence 0.
    memory_stream memory("abc\nX");
    owned_file input(wrap(memory.open("r"), file_mode::in_file, c.kind));
    EXPECT_EQ(perform(input, c.what, c.arg), c.result);
    // Checked before the get below, which may itself take a byte from the stream and raise the
    // number.
    EXPECT_EQ(memory.delivered(), c.delivered);
    EXPECT_EQ(position_of(input), c.after);
    // Shows that looking ahead lost nothing: the X taken on the regular stream is still the next
    // character.
    EXPECT_EQ(ts::get(input), c.next);
  }
}

// On a stream that is not regular, end_of_file after a line mark has to read
// (and so wait for) one more character.
TEST(reading, end_of_file_after_a_line_mark_reads_one_more_character) {
  memory_stream memory("a\nX");
  owned_file input(wrap(memory.open("r"), file_mode::in_file));
  EXPECT_EQ(ts::get(input), 'a');
  EXPECT_FALSE(ts::end_of_file(input));
  EXPECT_EQ(memory.delivered(), 3u);
  EXPECT_EQ(position_of(input), (position{1, 1, 2, T, F}));
  EXPECT_EQ(ts::get(input), 'X');
  EXPECT_EQ(position_of(input), (position{1, 2, 2}));
}

// Pins the order of the checks: first the range of the argument, then whether there is a file,
// then its mode. skip_line with 0 therefore raises CONSTRAINT_ERROR even for a null file, while
// skip_line with 1 gets as far as STATUS_ERROR or MODE_ERROR.
TEST(reading, checks_the_file_after_the_range_and_before_reading) {
  memory_stream memory;
  owned_file output(wrap(memory.open("w"), file_mode::out_file));
  owned_file append(wrap(memory.open("a"), file_mode::append_file));
  const file_type none = nullptr;
  struct {
    op what;
    int arg;
    const char* null_file;
    const char* output_file;
  } cases[] = {
      {op::get, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::look_ahead, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::end_of_line, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::end_of_page, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::end_of_file, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::skip_line, 1, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::skip_page, 0, "STATUS_ERROR s-fileio:174", "MODE_ERROR s-fileio:176"},
      {op::skip_line, 0, "CONSTRAINT_ERROR a-textio:1572 explicit raise",
       "CONSTRAINT_ERROR a-textio:1572 explicit raise"},
      {op::set_col, 0, "CONSTRAINT_ERROR a-textio:1339 explicit raise",
       "CONSTRAINT_ERROR a-textio:1339 explicit raise"},
      {op::set_line, 0, "CONSTRAINT_ERROR a-textio:1466 explicit raise",
       "CONSTRAINT_ERROR a-textio:1466 explicit raise"},
      {op::set_col, 1, "STATUS_ERROR s-fileio:163", "ok"},
      {op::set_line, 1, "STATUS_ERROR s-fileio:163", "ok"},
  };
  for (const auto& c : cases) {
    // The trace shows the number of the enumerator, counted from 0: a failure marked 5 is
    // skip_line, and here it can be either of its two rows. Reordering op changes these numbers.
    SCOPED_TRACE(static_cast<int>(c.what));
    EXPECT_EQ(perform(none, c.what, c.arg), c.null_file);
    EXPECT_EQ(perform(output, c.what, c.arg), c.output_file);
    EXPECT_EQ(perform(append, c.what, c.arg), c.output_file);
  }
  // Neither the refused calls nor the two that succeed may produce output.
  EXPECT_EQ(memory.written(), "");
}

// Read failures of a stream that fails on demand: the message names the
// operation's reading primitive and the counters keep what was counted.
TEST(reading, reports_read_failures_as_device_error) {
  struct {
    op what;
    int arg;
    const char* result;
  } cases[] = {
      {op::getc, 0, "DEVICE_ERROR a-textio:778"},
      {op::nextc, 0, "DEVICE_ERROR a-textio:962"},
      {op::get, 0, "DEVICE_ERROR a-textio:778"},
      {op::look_ahead, 0, "DEVICE_ERROR a-textio:962"},
      {op::end_of_line, 0, "DEVICE_ERROR a-textio:778"},
      {op::end_of_page, 0, "DEVICE_ERROR a-textio:778"},
      {op::end_of_file, 0, "DEVICE_ERROR a-textio:778"},
      {op::skip_line, 1, "DEVICE_ERROR a-textio:778"},
      {op::skip_page, 0, "DEVICE_ERROR a-textio:778"},
      {op::set_col, 3, "DEVICE_ERROR a-textio:778"},
      {op::set_line, 2, "DEVICE_ERROR a-textio:778"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.what));
    memory_stream memory("ab\ncd");
    // Reads count from 0: read 0 delivers the a, and read 1 and those after it fail. The stream
    // thus fails only once the operation under test starts reading.
    memory.fail_from(stream_call::read, 1);
    owned_file input(wrap(memory.open("r"), file_mode::in_file, stream_kind::regular_file));
    ASSERT_EQ(ts::get(input), 'a');
    EXPECT_EQ(perform(input, c.what, c.arg), c.result);
    // Still the position after the a: an operation whose first read fails counts nothing and
    // leaves no mark pending.
    EXPECT_EQ(position_of(input), (position{1, 1, 2}));
  }
}

// end_of_file on a regular stream reads past a line mark, and here that further read fails. The
// flag has to be set before the read; otherwise the mark, already taken from the stream, would be
// forgotten and the line never counted.
TEST(reading, keeps_a_consumed_line_mark_when_the_read_after_it_fails) {
  memory_stream memory("a\nb");
  // Reads 0 and 1 deliver the a and the line mark; read 2, which would bring the b, fails.
  memory.fail_from(stream_call::read, 2);
  owned_file input(wrap(memory.open("r"), file_mode::in_file, stream_kind::regular_file));
  ASSERT_EQ(ts::get(input), 'a');
  EXPECT_RAISES(ts::end_of_file(input), errors::device_error, "a-textio:778");
  EXPECT_EQ(position_of(input), (position{1, 1, 2, T, F}));
  // Further reads would fail as well, so this answer can only come from the pending flag.
  EXPECT_TRUE(ts::end_of_line(input));
}

// A directory opened as a stream fails every read.
TEST(reading, reports_a_directory_stream_as_device_error) {
  std::FILE* directory = std::fopen("/tmp", "r");
  // Opening a directory for reading may be refused on some systems. The test needs the stream to
  // open and the failure to come from the read.
  ASSERT_NE(directory, nullptr);
  owned_file input(wrap(directory, file_mode::in_file));
  EXPECT_RAISES(ts::get(input), errors::device_error, "a-textio:778");
  // A second operation after the first failure still reports an error, now under the look-ahead
  // primitive, rather than taking the failed stream for one at its end.
  EXPECT_RAISES(ts::look_ahead(input), errors::device_error, "a-textio:962");
  EXPECT_EQ(position_of(input), (position{1, 1, 1}));
}

// The calls name no file, so input has to be made the current input first. Its own position at the
// end proves that they worked on it.
TEST(reading, the_forms_without_a_file_read_current_input) {
  temp_path file("k\nq");
  owned_file input(open_regular_input(file));
  ts::init_standard_files();
  ts::set_input(input);
  EXPECT_EQ(ts::get(), 'k');
  EXPECT_TRUE(ts::end_of_line());
  EXPECT_FALSE(ts::end_of_page());
  EXPECT_EQ(ts::look_ahead().end_of_line, true);
  ts::skip_line();
  EXPECT_EQ(ts::look_ahead().item, 'q');
  EXPECT_FALSE(ts::end_of_file());
  ts::skip_page();
  EXPECT_EQ(position_of(input), (position{2, 1, 1}));
  // Repeated while input still exists, so that the current input does not go on referring to a
  // file that is about to be destroyed.
  ts::init_standard_files();
}

// Reading never fails because a counter reached 2**31 - 1: the counter stays
// there. Pending marks are counted with the flags cleared together, so the
// flags never say that a page mark is pending without its line mark.
TEST(reading, goes_on_at_the_limits_of_the_counters) {
  constexpr count max = INT32_MAX;
  struct {
    const char* name;
    position start;
    std::string_view input;
    op what;
    std::string_view result;
    position after;
  } cases[] = {
      {"get at the last column", {1, 1, max}, "xy", op::get, "x", {1, 1, max}},
      {"get of a line mark at the last line", {1, max, 4}, "\nx", op::get, "x", {1, max, 2}},
      {"get of a page mark at the last page", {max, 3, 1}, "\fx", op::get, "x", {max, 1, 2}},
      {"get, both marks pending, at the last page",
       {max, 5, 4, T, T},
       "x",
       op::get,
       "x",
       {max, 1, 2}},
      {"skip_line, both marks pending, at the last line",
       {1, max, 4, T, T},
       "x",
       op::skip_line,
       "ok",
       {2, 1, 1}},
      {"skip_line, both marks pending, at the last page",
       {max, 5, 4, T, T},
       "x",
       op::skip_line,
       "ok",
       {max, 1, 1}},
      {"skip_line, a line mark pending, at the last line",
       {1, max, 4, T, F},
       "x",
       op::skip_line,
       "ok",
       {1, max, 1}},
      {"skip_page, both marks pending, at the last page",
       {max, 5, 4, T, T},
       "x",
       op::skip_page,
       "ok",
       {max, 1, 1}},
      {"skip_page, a line mark pending, at the last page",
       {max, 5, 4, T, F},
       "x\f",
       op::skip_page,
       "ok",
       {max, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_stream memory{std::string(c.input)};
    owned_file input(wrap(memory.open("r"), file_mode::in_file, stream_kind::regular_file));
    // The counters are set directly in the file record, since reaching the maximum by reading
    // would take about two thousand million characters. This comes before the first operation, so
    // the stream is still at its first byte.
    input->page = c.start.page;
    input->line = c.start.line;
    input->col = c.start.col;
    input->before_lm = c.start.before_lm;
    input->before_lm_pm = c.start.before_lm_pm;
    // The argument is 1 for each row: skip_line takes it as its spacing, while get and skip_page
    // ignore it.
    EXPECT_EQ(perform(input, c.what, 1), c.result);
    EXPECT_EQ(position_of(input), c.after);
  }
}

}  // namespace
}  // namespace text_streams_test
