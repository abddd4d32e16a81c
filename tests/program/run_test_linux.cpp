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
       kNoRankRead, kBadSuit, 1},
  };
  expect_runs(cases);
}

TEST(testmarlow_run_on_linux, reports_a_device_that_fails_every_write) {
  const run_case cases[] = {
      {"standard output is /dev/full", kTypicalInput, input_kind::pipe, "", kOutputError, 1,
       output_kind::dev_full},
  };
  expect_runs(cases);
}

}  // namespace
