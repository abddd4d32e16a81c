// Tests of the program frame as a process.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

using test_support::run_process;
using test_support::testmarlow_path;

TEST(program_frame, starts_and_exits_0_with_no_output) {
  auto r = run_process(testmarlow_path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
