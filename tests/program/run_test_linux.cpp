// End-to-end rows of Linux's own: its stream library passes every byte
// through unchanged, and it has a device that fails every write.
#include <gtest/gtest.h>

#include "tests/program/run_cases.h"

namespace {

using namespace run_cases;
using test_support::input_kind;
using test_support::output_kind;

TEST(testmarlow_run_on_linux, keeps_a_CR_as_an_ordinary_character) {
  const run_case cases[] = {
      {"CR LF: the CR is an ordinary character", "king\r\nhearts\r\n", input_kind::pipe,
       no_rank_read, bad_suit, 1},
  };
  expect_runs(cases);
}

TEST(testmarlow_run_on_linux, reports_a_device_that_fails_every_write) {
  const run_case cases[] = {
      {"standard output is /dev/full", typical_input, input_kind::pipe, "", output_error, 1,
       output_kind::dev_full},
  };
  expect_runs(cases);
}

// What follows the suit in a regular file is left for whoever reads the
// file next: at exit the file stands right after the last character read,
// though the program read ahead in its buffer.
TEST(testmarlow_run_on_linux, leaves_a_regular_file_right_after_the_suit) {
  const struct {
    const char* input;
    const char* rest;
  } rests[] = {{"king hearts tail\n", " tail\n"}, {"king\thearts!x\n", "!x\n"}};
  for (const auto& c : rests) {
    SCOPED_TRACE(c.input);
    test_support::process_options options;
    options.input = c.input;
    options.in = input_kind::regular_file;
    options.args = {"-c", "\"$0\" >/dev/null && cat", test_support::testmarlow_path()};
    const test_support::process_result r = test_support::run_process("/bin/sh", options);
    EXPECT_EQ(r.out, c.rest);
    EXPECT_EQ(r.exit_status, 0);
  }
}

}  // namespace
