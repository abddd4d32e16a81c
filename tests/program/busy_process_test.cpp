// A program of a user's own in a busy process (busy_program.cpp), run as a
// process: reads and writes that a timer signal interrupts lose no byte,
// non-blocking input is waited for and read whole, and a standard descriptor
// the shell closed is never handed to a file the program opens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/byte_files.h"
#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
using test_support::error_output_kind;
using test_support::input_kind;
using test_support::output_kind;
using test_support::process_options;
using test_support::process_result;

process_result run_busy_program(process_options options) {
  return test_support::run_process(BUSY_PROGRAM, options);
}

// A run that ended normally with `out` written whole: compared by size, then
// byte for byte, without printing a long output.
void expect_normal_end(const process_result& result, const std::string& out) {
  EXPECT_EQ(result.out.size(), out.size());
  EXPECT_TRUE(result.out == out) << result.out.substr(0, 200);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// The standard files, then named files and handed streams over the same
// pipes: the first are unbuffered, the others fully buffered but the last,
// which is line-buffered.
struct stream_row {
  const char* in;
  const char* out;
};
constexpr stream_row stream_rows[] = {
    {"-", "-"},
    {"/dev/stdin", "/dev/stdout"},
    {"stream:0", "stream:1"},
    {"stream:0", "line:1"},
};

TEST(busy_process, a_slow_writer_under_a_timer_loses_no_byte_of_a_word) {
  for (const auto& row : stream_rows) {
    SCOPED_TRACE(std::string(row.in) + " -> " + row.out);
    process_options options;
    options.args = {"copy", row.in, row.out};
    options.input = "hearts Clubs\n  SPADES\tdiamonds\n";
    options.input_pause = 15ms;
    const process_result result = run_busy_program(options);
    expect_normal_end(result, "hearts\nclubs\nspades\ndiamonds\n");
  }
}

TEST(busy_process, a_slow_reader_under_a_timer_gets_every_byte) {
  constexpr int line_count = 3000;
  const std::string line = std::string(106, 'x') + "\n";
  std::string expected;
  for (int i = 0; i < line_count; ++i) expected += line;
  for (const auto& row : stream_rows) {
    SCOPED_TRACE(row.out);
    process_options options;
    options.args = {"lines", std::to_string(line_count), row.out};
    options.output_delay = 500ms;
    const process_result result = run_busy_program(options);
    expect_normal_end(result, expected);
  }
}

TEST(busy_process, non_blocking_input_is_read_whole_and_ends_with_its_end) {
  process_options options;
  options.args = {"nonblocking"};
  options.input = "hearts clubs\nspades\n";
  options.input_pause = 10ms;
  const process_result result = run_busy_program(options);
  expect_normal_end(result, "hearts\nclubs\nspades\n");
}

// A standard file whose descriptor the shell closed, in a program that opens
// a file of its own: the file does not take the descriptor, and the standard
// file still fails. Its own file then holds what was written to it alone.
TEST(busy_process, a_closed_standard_descriptor_is_not_the_programs_own_file) {
  const struct {
    const char* mode;
    bool output_closed;  // else standard input
    const char* report;
  } rows[] = {
      {"own_output", true, "\nraised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083\n"},
      {"own_input", false, "\nraised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : a-textio:778\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    const test_support::temp_path file;  // the program's own file
    process_options options;
    options.args = {row.mode, file.path()};
    if (row.output_closed) {
      options.out = output_kind::closed;
    } else {
      options.in = input_kind::closed;
    }
    const process_result result = run_busy_program(options);
    EXPECT_EQ(file.contents(), row.output_closed ? "REPORT LINE\n" : "clubs\n");
    EXPECT_EQ(result.err, row.report);
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST(busy_process, a_closed_standard_error_still_gives_status_1) {
  process_options options;
  options.args = {"own_output", "/nonexistent-folder/file"};
  options.err = error_output_kind::closed;
  const process_result result = run_busy_program(options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
