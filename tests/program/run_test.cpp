// The program's contract as its users see it: standard input given as bytes,
// standard output, standard error and the exit status compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_cases.h"
#include "tests/support/process.h"

namespace {

using namespace run_cases;
using test_support::input_kind;
using test_support::output_kind;
using test_support::process_options;
using test_support::process_result;
using test_support::written_text;

// Runs testmarlow as a new process for each input and holds it to exact bytes and an exit status,
// so no case depends on an earlier one. These rows go through expect_runs; the tests that call
// run_process themselves need a shared pipe or arguments, or build a long input. The program
// writes TWO, a line mark and ACE before it reads, so a good run goes on in the line of ACE, as in
// ACEKING. A failed read ends that line instead, which gives no_rank_read even for "seven" and
// "bogus", where the rank was good.
const run_case typical_runs[] = {
    // The typical runs.
    {"typical run", "king\nhearts\n", input_kind::pipe, "TWO\nACEKING\nHEARTS\n", "", 0},
    {"typical run from a file", "king\nhearts\n", input_kind::regular_file,
     "TWO\nACEKING\nHEARTS\n", "", 0},
    {"two words on one line", "Queen  spades\n", input_kind::pipe, "TWO\nACEQUEEN\nSPADES\n", "",
     0},
    {"empty input", "", input_kind::pipe, no_rank_read, end_error_report, 1},
    {"empty file", "", input_kind::regular_file, no_rank_read, end_error_report, 1},
    {"bad suit after a good rank", "seven\nbogus\n", input_kind::pipe, no_rank_read, bad_suit, 1},
    {"bad rank", "bogus\nhearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"input ends after the rank", "ace\n", input_kind::pipe, no_rank_read, end_error_report, 1},
    {"only blanks and line ends", " \t\n\n  \n", input_kind::pipe, no_rank_read, end_error_report,
     1},
    // How input really arrives.
    {"no final line terminator", "king hearts", input_kind::pipe, "TWO\nACEKING\nHEARTS\n", "", 0},
    {"tabs around the words", "\tjack\t\tclubs\t\n", input_kind::pipe, "TWO\nACEJACK\nCLUBS\n", "",
     0},
    {"any letter case", "kInG HEARTS\n", input_kind::pipe, "TWO\nACEKING\nHEARTS\n", "", 0},
    {"blank lines before the words", "\n\n  ten\n\n\ndiamonds\n", input_kind::pipe,
     "TWO\nACETEN\nDIAMONDS\n", "", 0},
    {"punctuation after the suit is left alone", "king hearts.\n", input_kind::pipe,
     "TWO\nACEKING\nHEARTS\n", "", 0},
    {"punctuation after the rank stops the suit", "king,hearts\n", input_kind::pipe, no_rank_read,
     bad_suit, 1},
    {"CR LF after both words on one line", "king hearts\r\n", input_kind::pipe,
     "TWO\nACEKING\nHEARTS\n", "", 0},
    {"form feed through a pipe is an ordinary character", "king\n\fhearts\n", input_kind::pipe,
     no_rank_read, bad_suit, 1},
    {"form feed in a regular file is a page mark", "king\n\fhearts\n", input_kind::regular_file,
     "TWO\nACEKING\nHEARTS\n", "", 0},
    {"abbreviated rank", "kin hearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"rank longer than any rank name", "kingdom hearts\n", input_kind::pipe, no_rank_read, bad_rank,
     1},
    {"suit name where a rank belongs", "hearts king\n", input_kind::pipe, no_rank_read, bad_rank,
     1},
    {"digit where a rank belongs", "10 hearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"underscore after the rank", "king_ hearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"Latin-1 letter in a word", "k\xc9ng hearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"NUL byte instead of a rank", std::string("\0king", 5), input_kind::pipe, no_rank_read,
     bad_rank, 1},
    {"character literal form", "'k' hearts\n", input_kind::pipe, no_rank_read, bad_rank, 1},
    {"more input after the suit is not read", "two clubs three spades\n", input_kind::pipe,
     "TWO\nACETWO\nCLUBS\n", "", 0},
};

// The checks are EXPECT ones, so a row that fails is named by its trace and the rows after it
// still run.
TEST(testmarlow_run, writes_and_reports_exactly) {
  expect_runs(typical_runs);
}

// Puts both outputs into one pipe, since separate pipes cannot show which bytes came first. For
// empty input the pipe must hold TWO, ACE with its line mark, then the report, whose own leading
// line feed leaves a blank line between; a report that overtook buffered output would break the
// match.
TEST(testmarlow_run, terminates_standard_output_before_the_report) {
  struct {
    const char* what;
    std::string input;
    std::string merged;
    int status;
  } cases[] = {
      {"normal end", "king\nhearts\n", "TWO\nACEKING\nHEARTS\n", 0},
      {"end of input", "", std::string(no_rank_read) + end_error_report, 1},
      {"bad suit", "seven bogus", std::string(no_rank_read) + bad_suit, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_options options;
    options.input = c.input;
    options.out = output_kind::shared_pipe;
    process_result r = test_support::run_process(test_support::testmarlow_path(), options);
    EXPECT_EQ(r.out, written_text(c.merged));
    EXPECT_EQ(r.exit_status, c.status);
  }
}

// The failures every platform can arrange; the platform files add their own.
TEST(testmarlow_run, reports_streams_that_fail) {
  // The input is a good rank and suit, so each error comes from the stream and not from the words.
  // A failing output leaves nothing to compare; a failing input still leaves TWO and ACE, written
  // before the first read.
  const run_case cases[] = {
      {"standard output closed", typical_input, input_kind::pipe, "", output_error, 1,
       output_kind::closed},
      {"standard output is a pipe nobody reads", typical_input, input_kind::pipe, "", output_error,
       1, output_kind::broken_pipe},
      {"standard input closed", typical_input, input_kind::closed, no_rank_read, input_error, 1},
      {"standard input is a directory", typical_input, input_kind::directory, no_rank_read,
       input_error, 1},
  };
  expect_runs(cases);
}

TEST(testmarlow_run, ignores_its_arguments) {
  process_options options;
  options.input = "ace spades\n";
  options.args = {"--help", "-x", "file.txt"};
  process_result r = test_support::run_process(test_support::testmarlow_path(), options);
  // The second ACE in ACEACE is the rank read from the input; the first is the program's own text.
  EXPECT_EQ(r.out, written_text("TWO\nACEACE\nSPADES\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(testmarlow_run, reads_a_very_long_word_and_rejects_it) {
  process_options options;
  // 4 << 20 is 4,194,304 letters in one word; it must end in the same data error as a short bad
  // rank such as "bogus", not in a storage error.
  options.input = std::string(4 << 20, 'k') + " hearts\n";
  process_result r = test_support::run_process(test_support::testmarlow_path(), options);
  EXPECT_EQ(r.out, written_text(no_rank_read));
  EXPECT_EQ(r.err, written_text(bad_rank));
  EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
