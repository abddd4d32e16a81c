// Tests of the standard files as a process sees them: what reaches standard
// output at the end, closing standard output, reading standard input from a
// regular file, a pipe or a failing descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using test_support::input_kind;
using test_support::output_kind;
using test_support::process_options;
using test_support::run_process;

// One row is one run of the probe program. The probe carries out the operations in order, reports
// each on standard error, then runs the shutdown, so expected_out also holds whatever the shutdown
// adds after the last operation.
struct probe_case {
  const char* name;
  // Each element becomes one program argument, such as "put:ACE". With an empty list the probe
  // only starts up and shuts down.
  std::vector<std::string> operations;
  std::string input;
  input_kind in;
  output_kind out;
  std::string expected_out;  // both streams for output_kind::shared_pipe
  // One "argument -> result" line per operation, in order. Empty for a shared pipe, where these
  // lines arrive in expected_out instead.
  std::string expected_err;
};

// Counters read page,line,column. The input "A\n\fB" shows why the kind of input matters: from a
// regular file the second get passes over the line and page marks, returns B and leaves 2,1,2;
// from a pipe the form feed is an ordinary character, so the second get returns \x0c, the third B,
// and the counters end at 1,2,3. In the shared pipe row ACE stands before its own report, which
// shows it was not held back, and the last line mark comes from the shutdown.
const probe_case cases[] = {
    // What the clean-up adds to standard output.
    {"nothing written gets nothing", {}, "", input_kind::pipe, output_kind::pipe, "", ""},
    {"an unfinished line gets one line mark",
     {"put:ACE"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "ACE\n",
     "put:ACE -> ok\n"},
    {"a finished line gets none",
     {"put:ACE", "new_line"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "ACE\n",
     "put:ACE -> ok\nnew_line -> ok\n"},
    {"terminate_line on an empty standard output writes nothing",
     {"terminate_out"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "",
     "terminate_out -> ok\n"},
    {"terminate_line ends the line once",
     {"put:AB", "terminate_out", "out"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "AB\n",
     "put:AB -> ok\nterminate_out -> ok\nout -> 1,2,1\n"},
    {"closing standard output",
     {"put:ACE", "close_out", "put_char:X", "out"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "ACE\n",
     "put:ACE -> ok\nclose_out -> ok\nput_char:X -> STATUS_ERROR s-fileio:187\nout -> 1,2,1\n"},
    {"standard output is unbuffered",
     {"put:ACE"},
     "",
     input_kind::pipe,
     output_kind::shared_pipe,
     "ACEput:ACE -> ok\n\n",
     ""},
    {"standard output on a full device",
     {"put:ACE", "put_char:X", "new_line", "flush", "out"},
     "",
     input_kind::pipe,
     output_kind::dev_full,
     "",
     "put:ACE -> DEVICE_ERROR s-fileio:1083\nput_char:X -> DEVICE_ERROR a-textio:1069\n"
     "new_line -> DEVICE_ERROR a-textio:1194\nflush -> ok\nout -> 1,1,1\n"},

    // Standard input.
    {"a page mark in a regular standard input",
     {"regular_in", "get", "end_of_file", "get", "in"},
     "A\n\fB",
     input_kind::regular_file,
     output_kind::pipe,
     "",
     "regular_in -> true\nget -> A\nend_of_file -> false\nget -> B\nin -> 2,1,2\n"},
    {"a form feed through a pipe",
     {"regular_in", "get", "end_of_file", "get", "get", "in"},
     "A\n\fB",
     input_kind::pipe,
     output_kind::pipe,
     "",
     "regular_in -> false\nget -> A\nend_of_file -> false\nget -> \\x0c\nget -> B\n"
     "in -> 1,2,3\n"},
    {"skip_line over the last line of a regular file",
     {"skip_line", "in"},
     "abc\n",
     input_kind::regular_file,
     output_kind::pipe,
     "",
     "skip_line -> ok\nin -> 2,1,1\n"},
    {"skip_line over the last line of a pipe",
     {"skip_line", "in", "end_of_page"},
     "abc\n",
     input_kind::pipe,
     output_kind::pipe,
     "",
     "skip_line -> ok\nin -> 1,2,1\nend_of_page -> false\n"},
    {"empty standard input",
     {"get"},
     "",
     input_kind::pipe,
     output_kind::pipe,
     "",
     "get -> END_ERROR a-textio:409\n"},
    {"standard input is a directory",
     {"regular_in", "get"},
     "",
     input_kind::directory,
     output_kind::pipe,
     "",
     "regular_in -> false\nget -> DEVICE_ERROR a-textio:778\n"},
    {"standard input is closed",
     {"regular_in", "get"},
     "",
     input_kind::closed,
     output_kind::pipe,
     "",
     "regular_in -> false\nget -> DEVICE_ERROR a-textio:778\n"},
};

// Both streams are compared byte for byte, so a missing or doubled line mark fails the row. EXPECT
// rather than ASSERT lets the remaining rows run after a failure.
TEST(standard_streams, behave_as_each_case_shows) {
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so no setting carries over from the row before.
    process_options options;
    options.args = c.operations;
    options.input = c.input;
    options.in = c.in;
    options.out = c.out;
    const auto r = run_process(STREAM_PROBE, options);
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(r.err, c.expected_err);
    // Holds for rows with errors too: the probe catches each raised error, reports it in place of
    // a result and goes on to the next operation.
    EXPECT_EQ(r.exit_status, 0);
  }
}

// The program with the file layer wired into its start-up still ends
// silently with status 0 while its test run writes nothing.
}  // namespace
