// The end-to-end table's rows and the one way of checking them, shared by the
// table of every platform and the rows of each platform's own.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/support/process.h"

namespace run_cases {

inline constexpr const char* typical_input = "king\nhearts\n";
inline constexpr const char* end_error_report =
    "\nraised BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409\n";
inline constexpr const char* bad_rank =
    "\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at marlow:22\n";
inline constexpr const char* bad_suit =
    "\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at marlow:21\n";
inline constexpr const char* input_error =
    "\nraised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : a-textio:778\n";
inline constexpr const char* output_error =
    "\nraised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083\n";
inline constexpr const char* no_rank_read = "TWO\nACE\n";

// One run: standard input's bytes and kind, and the expected standard output,
// standard error (both with LF line ends) and exit status.
struct run_case {
  const char* what;
  std::string input;
  test_support::input_kind in;
  std::string out;
  std::string err;
  int status;
  test_support::output_kind to = test_support::output_kind::pipe;
};

// Runs testmarlow for each case and compares its output byte for byte, the
// expected text in the line ends that the platform's text streams write.
inline void expect_runs(std::span<const run_case> cases) {
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::process_options options;
    options.input = c.input;
    options.in = c.in;
    options.out = c.to;
    const test_support::process_result r =
        test_support::run_process(test_support::testmarlow_path(), options);
    EXPECT_EQ(r.out, test_support::written_text(c.out));
    EXPECT_EQ(r.err, test_support::written_text(c.err));
    EXPECT_EQ(r.exit_status, c.status);
  }
}

}  // namespace run_cases
