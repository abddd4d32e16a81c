// Tests of writing: bytes written and counters after each operation, line and
// page limits, checks, write failures and counter overflow.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "tests/support/raises.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

// One value for each writing call, so that a test can list its calls as data. Some tests trace a
// failing case by the number of its value, counted from 0 in this order: a trace of 4 is set_col.
enum class op {
  put_char,
  put_string,
  new_line,
  new_page,
  set_col,
  set_line,
  set_line_length,
  set_page_length,
  terminate_line,
  flush,
  putc,
  write_buf,
};

struct step {
  op what;
  // Left out, it is 0, which is a valid limit for the two length calls but an error for new_line,
  // so a new_line step has to give its count.
  int arg = 0;                 // a count, or the character of put_char and putc
  std::string_view text = {};  // put_string and write_buf
  // The result and the position after the call are read by run_steps and by the page limit test.
  // Tables that keep their expected messages in columns of their own leave both at their defaults.
  std::string_view result = {};
  position after = {};
};

struct writing_case {
  std::string_view name;
  // The mode put in the file's record. The memory stream underneath is opened with "w" whatever
  // the mode.
  file_mode mode;
  std::vector<step> steps;
  std::string_view written;
};

// Makes the one call a step describes and gives back "ok" or the text of the error it raised. A
// new op needs a case here: without one the switch does nothing and the step passes for "ok".
std::string perform(file_type file, const step& s) {
  return outcome([&] {
    switch (s.what) {
      case op::put_char:
        ts::put(file, static_cast<char>(s.arg));
        break;
      case op::put_string:
        ts::put(file, s.text);
        break;
      case op::new_line:
        ts::new_line(file, s.arg);
        break;
      case op::new_page:
        ts::new_page(file);
        break;
      case op::set_col:
        ts::set_col(file, s.arg);
        break;
      case op::set_line:
        ts::set_line(file, s.arg);
        break;
      case op::set_line_length:
        ts::set_line_length(file, s.arg);
        break;
      case op::set_page_length:
        ts::set_page_length(file, s.arg);
        break;
      case op::terminate_line:
        ts::terminate_line(file);
        break;
      case op::flush:
        ts::flush(file);
        break;
      case op::putc:
        ts::putc(s.arg, file);
        break;
      case op::write_buf:
        ts::write_buf(file, s.text.data(), s.text.size());
        break;
    }
  });
}

void run_steps(file_type file, const std::vector<step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    // These are EXPECTs, so later steps still run after a mismatch. The position is compared after
    // refused calls too, which shows that they moved no counter.
    EXPECT_EQ(perform(file, steps[i]), steps[i].result);
    EXPECT_EQ(position_of(file), steps[i].after);
  }
}

constexpr file_mode out = file_mode::out_file;
constexpr file_mode append = file_mode::append_file;

const std::vector<writing_case>& writing_cases() {
  // new_page writes a line mark first if the line is unfinished or the page has no line yet, so a
  // fresh file gets two marks but "a" with its line ended gets only the page mark. set_col(2) from
  // column 5 cannot go back, so it starts a line and writes one blank; set_line goes back in the
  // same way by starting a page. terminate_line adds a mark to an unfinished line, or to an output
  // file still at its very start, but not to an empty append file.
  static const std::vector<writing_case> cases = {
      {"characters and strings are not interpreted",
       out,
       {{op::put_string, 0, "a\nb", "ok", {1, 1, 4}},
        {op::put_char, '\n', "", "ok", {1, 1, 5}},
        {op::put_char, '\f', "", "ok", {1, 1, 6}},
        {op::put_string, 0, "", "ok", {1, 1, 6}}},
       "a\nb\n\f"},
      {"a bounded line length breaks inside a string",
       out,
       {{op::set_line_length, 3, "", "ok", {1, 1, 1}},
        {op::put_string, 0, "ABCDE", "ok", {1, 2, 3}},
        {op::put_char, 'F', "", "ok", {1, 2, 4}},
        {op::put_char, 'G', "", "ok", {1, 3, 2}}},
       "ABC\nDEF\nG"},
      {"new_line with a page length",
       out,
       {{op::set_page_length, 2, "", "ok", {1, 1, 1}},
        {op::new_line, 3, "", "ok", {2, 2, 1}},
        {op::new_line, 0, "", "CONSTRAINT_ERROR a-textio:901 explicit raise", {2, 2, 1}}},
       "\n\n\f\n"},
      {"new_page on a fresh file",
       out,
       {{op::new_page, 0, "", "ok", {2, 1, 1}}, {op::new_page, 0, "", "ok", {3, 1, 1}}},
       "\n\f\n\f"},
      {"new_page after a terminated line",
       out,
       {{op::put_char, 'a', "", "ok", {1, 1, 2}},
        {op::new_line, 1, "", "ok", {1, 2, 1}},
        {op::new_page, 0, "", "ok", {2, 1, 1}}},
       "a\n\f"},
      {"new_page ends an unfinished line",
       out,
       {{op::put_string, 0, "ab", "ok", {1, 1, 3}}, {op::new_page, 0, "", "ok", {2, 1, 1}}},
       "ab\n\f"},
      {"set_col writes blanks, or starts a new line",
       out,
       {{op::put_string, 0, "ab", "ok", {1, 1, 3}},
        {op::set_col, 5, "", "ok", {1, 1, 5}},
        {op::set_col, 5, "", "ok", {1, 1, 5}},
        {op::set_col, 2, "", "ok", {1, 2, 2}},
        {op::set_col, 0, "", "CONSTRAINT_ERROR a-textio:1339 explicit raise", {1, 2, 2}},
        {op::set_line_length, 4, "", "ok", {1, 2, 2}},
        {op::set_col, 5, "", "LAYOUT_ERROR a-textio:1352", {1, 2, 2}}},
       "ab  \n "},
      {"set_line writes line marks, or starts a new page",
       out,
       {{op::set_line, 3, "", "ok", {1, 3, 1}},
        {op::set_line, 3, "", "ok", {1, 3, 1}},
        {op::set_line, 2, "", "ok", {2, 2, 1}},
        {op::set_line, 0, "", "CONSTRAINT_ERROR a-textio:1466 explicit raise", {2, 2, 1}},
        {op::set_page_length, 2, "", "ok", {2, 2, 1}},
        {op::set_line, 3, "", "LAYOUT_ERROR a-textio:1477", {2, 2, 1}}},
       "\n\n\f\n"},
      {"terminate_line gives an empty output file its one line",
       out,
       {{op::terminate_line, 0, "", "ok", {1, 2, 1}}, {op::terminate_line, 0, "", "ok", {1, 2, 1}}},
       "\n"},
      {"terminate_line ends an unfinished line",
       out,
       {{op::put_char, 'x', "", "ok", {1, 1, 2}}, {op::terminate_line, 0, "", "ok", {1, 2, 1}}},
       "x\n"},
      {"terminate_line leaves an empty append file empty",
       append,
       {{op::terminate_line, 0, "", "ok", {1, 1, 1}}},
       ""},
      {"terminate_line after a new page writes nothing",
       out,
       {{op::new_page, 0, "", "ok", {2, 1, 1}}, {op::terminate_line, 0, "", "ok", {2, 1, 1}}},
       "\n\f"},
      {"putc and write_buf count nothing",
       out,
       {{op::putc, 'a', "", "ok", {1, 1, 1}},
        {op::write_buf, 0, "bc", "ok", {1, 1, 1}},
        {op::write_buf, 0, "", "ok", {1, 1, 1}},
        {op::flush, 0, "", "ok", {1, 1, 1}}},
       "abc"},
  };
  return cases;
}

TEST(writing, writes_the_bytes_and_counts_each_case) {
  for (const writing_case& c : writing_cases()) {
    SCOPED_TRACE(std::string(c.name));
    memory_stream memory;
    owned_file output(wrap(memory.open("w"), c.mode));
    run_steps(output, c.steps);
    // The file is still open here, so the comparison covers the bytes of the steps alone and
    // nothing that closing might add.
    EXPECT_EQ(memory.written(), c.written);
  }
}

// Without a line length a string is one write; with one, a write per character.
TEST(writing, writes_a_string_in_one_write_without_a_line_length) {
  // "HEART" has 5 characters and never reaches the limit of 10, so both cases write the same
  // bytes. The mere presence of a limit selects the path that writes character by character.
  struct {
    count line_length;
    std::size_t writes;
  } cases[] = {{0, 1}, {10, 5}};
  for (const auto& c : cases) {
    memory_stream memory;
    owned_file output(wrap(memory.open("w"), out));
    ts::set_line_length(output, c.line_length);
    ts::put(output, std::string_view("HEART"));
    EXPECT_EQ(memory.written(), "HEART");
    EXPECT_EQ(memory.records(stream_call::write).size(), c.writes)
        << "line length " << c.line_length;
  }
}

// A zero line count and a negative length raise the constraint error even for a null file. The
// other calls in the table look at the file first, an empty string included. terminate_line
// differs again: it only needs an open file, and does nothing to one open for reading.
TEST(writing, checks_the_file_after_the_range_and_before_writing) {
  temp_path file("");
  owned_file input(open_regular_input(file));
  const file_type none = nullptr;
  struct {
    step s;
    const char* null_file;
    const char* input_file;
  } cases[] = {
      {{op::put_char, 'x'}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::put_string, 0, ""}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::put_string, 0, "x"}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::new_line, 1}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::new_page}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::flush}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::set_line_length, 0}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::set_page_length, 0}, "STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189"},
      {{op::terminate_line}, "STATUS_ERROR s-fileio:163", "ok"},
      {{op::new_line, 0},
       "CONSTRAINT_ERROR a-textio:901 explicit raise",
       "CONSTRAINT_ERROR a-textio:901 explicit raise"},
      {{op::set_line_length, -1},
       "CONSTRAINT_ERROR a-textio:1511 explicit raise",
       "CONSTRAINT_ERROR a-textio:1511 explicit raise"},
      {{op::set_page_length, -1},
       "CONSTRAINT_ERROR a-textio:1544 explicit raise",
       "CONSTRAINT_ERROR a-textio:1544 explicit raise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.s.what));
    EXPECT_EQ(perform(none, c.s), c.null_file);
    EXPECT_EQ(perform(input, c.s), c.input_file);
  }
  EXPECT_EQ(position_of(input), (position{1, 1, 1}));
}

// After "ab" went out the stream fails: each operation reports its own
// message and no counter moves.
TEST(writing, reports_write_failures_as_device_error_and_keeps_the_counters) {
  struct {
    step s;
    // The limit decides which path a string takes, and so which message it gives: "xy" fails as a
    // whole string at 0, but as a single character at 10. The blanks of set_col fail like a
    // character, the marks of set_line and terminate_line like new_line.
    count line_length;
    const char* result;
  } cases[] = {
      {{op::put_char, 'x'}, 0, "DEVICE_ERROR a-textio:1052"},
      {{op::put_string, 0, "xy"}, 0, "DEVICE_ERROR s-fileio:1083"},
      {{op::put_string, 0, "xy"}, 10, "DEVICE_ERROR a-textio:1052"},
      {{op::new_line, 2}, 0, "DEVICE_ERROR a-textio:1194"},
      {{op::new_page}, 0, "DEVICE_ERROR a-textio:1194"},
      {{op::set_col, 5}, 0, "DEVICE_ERROR a-textio:1052"},
      {{op::set_line, 3}, 0, "DEVICE_ERROR a-textio:1194"},
      {{op::terminate_line}, 0, "DEVICE_ERROR a-textio:1194"},
      {{op::putc, 'x'}, 0, "DEVICE_ERROR a-textio:1194"},
      {{op::write_buf, 0, "xy"}, 0, "DEVICE_ERROR s-fileio:1083"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.s.what));
    memory_stream memory;
    owned_file output(wrap(memory.open("w"), out));
    ts::set_line_length(output, c.line_length);
    // This succeeds and leaves the column at 3, the position each failing call must preserve. The
    // stream may only start to fail afterwards.
    ts::put(output, std::string_view("ab"));
    memory.fail_from_now(stream_call::write);
    EXPECT_EQ(perform(output, c.s), c.result);
    EXPECT_EQ(position_of(output), (position{1, 1, 3}));
    EXPECT_EQ(memory.written(), "ab");
  }
}

// /dev/full refuses every write that reaches it: unbuffered at once, buffered
// at the flush.
TEST(writing, reports_a_full_device) {
  std::FILE* unbuffered = std::fopen("/dev/full", "w");
  ASSERT_NE(unbuffered, nullptr);
  // The buffering has to be chosen before the first operation on the stream. Without a buffer each
  // put reaches the device during the call, so the put itself raises and the position stays at its
  // start.
  std::setvbuf(unbuffered, nullptr, _IONBF, 0);
  owned_file full(wrap(unbuffered, out));
  EXPECT_RAISES(ts::put(full, 'A'), errors::device_error, "a-textio:1052");
  EXPECT_RAISES(ts::put(full, std::string_view("ACE")), errors::device_error, "s-fileio:1083");
  EXPECT_RAISES(ts::new_line(full), errors::device_error, "a-textio:1194");
  EXPECT_EQ(position_of(full), (position{1, 1, 1}));

  file_type buffered = nullptr;
  ts::create(buffered, out, "/dev/full");
  // The file gets its owner straight after it is created, so it is closed however the test ends.
  // The plain pointer stays valid for the calls below.
  owned_file owner(buffered);
  EXPECT_FALSE(buffered->is_regular_file);
  // The character only goes into the stream's buffer, so the put succeeds and counts it. The flush
  // then fails, but the column stays at 2: the counters follow what was put, not what reached the
  // device.
  ts::put(buffered, 'A');
  EXPECT_RAISES(ts::flush(buffered), errors::device_error, "s-fileio:394");
  EXPECT_EQ(position_of(buffered), (position{1, 1, 2}));
}

// The put of a character without a file names its own place.
TEST(writing, the_forms_without_a_file_write_current_output) {
  // This suite has no fixture for the standard files, so the test sets them up itself before it
  // replaces the current output.
  ts::init_standard_files();
  memory_stream memory;
  owned_file output(wrap(memory.open("w"), out));
  ts::set_output(output);
  ts::put('A');
  ts::put(std::string_view("CE"));
  ts::new_line(2);
  ts::set_col(3);
  ts::set_line(4);
  ts::new_page();
  ts::flush();
  EXPECT_EQ(memory.written(), "ACE\n\n  \n\f");
  EXPECT_EQ(position_of(output), (position{2, 1, 1}));
  ts::set_line_length(7);
  ts::set_page_length(9);
  EXPECT_EQ(ts::line_length(), 7);
  EXPECT_EQ(ts::page_length(), 9);

  memory.fail_from_now(stream_call::write);
  EXPECT_RAISES(ts::put('x'), errors::device_error, "a-textio:1069");
  // Only the character form has a place of its own; a string broken by the
  // line length goes out through put(file, character).
  EXPECT_RAISES(ts::put(std::string_view("x")), errors::device_error, "a-textio:1052");
  EXPECT_RAISES(ts::new_line(), errors::device_error, "a-textio:1194");
  // The stream is still failing here, yet the constraint error comes out: the count is checked
  // before any write is tried.
  EXPECT_RAISES(ts::new_line(0), errors::constraint_error, "a-textio:901 explicit raise");
  // The start-up runs again while output is still open, so that the tests that follow do not
  // inherit a current output whose file and memory stream are gone.
  ts::init_standard_files();
}

// A counter never passes 2**31 - 1: the operation raises before it writes
// and the counter keeps its value.
TEST(writing, refuses_to_overflow_a_counter) {
  struct {
    const char* name;
    step s;
    // Selects the one counter that the case pushes to its limit; the other two keep their ordinary
    // start values.
    count position::*field;
    const char* result;
  } cases[] = {
      {"col by put",
       {op::put_char, 'x'},
       &position::col,
       "CONSTRAINT_ERROR a-textio:2201 overflow check failed"},
      {"col by a string",
       {op::put_string, 0, "xy"},
       &position::col,
       "CONSTRAINT_ERROR a-textio:2201 overflow check failed"},
      {"line by new_line",
       {op::new_line, 1},
       &position::line,
       "CONSTRAINT_ERROR a-textio:2202 overflow check failed"},
      {"page by new_page",
       {op::new_page},
       &position::page,
       "CONSTRAINT_ERROR a-textio:2203 overflow check failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_stream memory;
    owned_file output(wrap(memory.open("w"), out));
    position start{1, 2, 1};
    // The string case starts one lower: at the largest value less 1 the "x" would still fit but
    // "xy" would not. The whole string must be refused, with not even its first character written.
    start.*c.field = c.s.what == op::put_string ? INT32_MAX - 1 : INT32_MAX;
    // The counters are set in the record directly, since no test could write its way up to such
    // values.
    output->page = start.page;
    output->line = start.line;
    output->col = start.col;
    EXPECT_EQ(perform(output, c.s), c.result);
    EXPECT_EQ(position_of(output), start);
    EXPECT_EQ(memory.written(), "");
  }
}

// The marks that end a page never fail on the line counter, whose next value
// is 1; a page that cannot be counted raises before anything is written, so
// a bounded page never ends with line beyond page_length.
TEST(writing, ends_pages_at_the_limits_of_the_counters) {
  constexpr count max = INT32_MAX;
  // The marks that end a page set the line back to 1, so they succeed even at the largest line. In
  // the fourth case line max is far beyond page length 3, so a page must end at or past its
  // length, not only on exact equality. In the last case the page cannot be counted, and so the
  // line mark that would come before the page mark is withheld as well.
  struct {
    const char* name;
    position start;
    // 0 leaves the page unbounded, so in those cases only the call itself can end it.
    count page_length;
    step s;
    std::string_view written;
  } cases[] = {
      {"new_page at the last line, unfinished",
       {1, max, 5},
       0,
       {op::new_page, 0, "", "ok", {2, 1, 1}},
       "\n\f"},
      {"new_page at the last line, empty",
       {1, max, 1},
       0,
       {op::new_page, 0, "", "ok", {2, 1, 1}},
       "\f"},
      {"set_line back from the last line",
       {1, max, 3},
       0,
       {op::set_line, 1, "", "ok", {2, 1, 1}},
       "\n\f"},
      {"new_line ending a bounded page at the last line",
       {1, max, 4},
       3,
       {op::new_line, 1, "", "ok", {2, 1, 1}},
       "\n\f"},
      {"new_page at the last page",
       {max, 3, 2},
       0,
       {op::new_page, 0, "", "CONSTRAINT_ERROR a-textio:2203 overflow check failed", {max, 3, 2}},
       ""},
      {"new_line ending a bounded page at the last page",
       {max, 2, 1},
       2,
       {op::new_line, 1, "", "CONSTRAINT_ERROR a-textio:2203 overflow check failed", {max, 2, 1}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_stream memory;
    owned_file output(wrap(memory.open("w"), out));
    output->page = c.start.page;
    output->line = c.start.line;
    output->col = c.start.col;
    // The limit is stored in the record directly, like the counters, so the step under test is the
    // only call made on the file.
    output->page_length = c.page_length;
    EXPECT_EQ(perform(output, c.s), c.s.result);
    EXPECT_EQ(position_of(output), c.s.after);
    EXPECT_EQ(memory.written(), c.written);
  }
}

}  // namespace
}  // namespace text_streams_test
