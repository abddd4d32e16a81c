// End-to-end rows of Windows's own: its stream library reads CR LF as LF,
// keeps a lone CR, and takes byte 26 (Ctrl-Z) for the end of text input.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_cases.h"

namespace {

using namespace run_cases;
using test_support::input_kind;

// Checks through expect_runs how the text stream's translation of input bytes shows in the
// program's results. A CR vanishes only where an LF follows it. In "king hearts" CR CR LF the
// first CR therefore stays and merely ends the suit, while in "king" CR "hearts" it stands where
// the suit should begin and gives bad_suit.
TEST(testmarlow_run_on_windows, reads_CR_LF_as_a_line_end) {
  const run_case cases[] = {
      {"CR LF line ends", "king\r\nhearts\r\n", input_kind::pipe, "TWO\nACEKING\nHEARTS\n", "", 0},
      {"CR LF line ends in a file", "king\r\nhearts\r\n", input_kind::regular_file,
       "TWO\nACEKING\nHEARTS\n", "", 0},
      {"blank CR LF lines before the words", "\r\n\r\nten\r\n\r\ndiamonds\r\n", input_kind::pipe,
       "TWO\nACETEN\nDIAMONDS\n", "", 0},
      {"a lone CR stays an ordinary character", "king\rhearts\n", input_kind::pipe, no_rank_read,
       bad_suit, 1},
      {"a CR before the suit's end", "king hearts\r\r\n", input_kind::pipe,
       "TWO\nACEKING\nHEARTS\n", "", 0},
  };
  expect_runs(cases);
}

TEST(testmarlow_run_on_windows, ends_text_input_at_ctrl_z) {
  // Before a word that is still needed the byte gives end_error_report, even with "hearts" behind
  // it; after the suit no more input is needed, so the run ends with status 0.
  const run_case cases[] = {
      {"Ctrl-Z before the rank", "\x1aking hearts\n", input_kind::pipe, no_rank_read,
       end_error_report, 1},
      {"Ctrl-Z between the words", "king\n\x1ahearts\n", input_kind::pipe, no_rank_read,
       end_error_report, 1},
      {"Ctrl-Z right after the suit", "king hearts\x1a", input_kind::pipe, "TWO\nACEKING\nHEARTS\n",
       "", 0},
      {"Ctrl-Z in a file", "king\n\x1ahearts\n", input_kind::regular_file, no_rank_read,
       end_error_report, 1},
  };
  expect_runs(cases);
}

}  // namespace
