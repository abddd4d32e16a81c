// A program of a user's own in the library's main frame (user_program.cpp),
// run as a process: its normal end and status, a refused word gone past, and
// an error or a fault that leaves the body, reported as testmarlow reports
// its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace {

using test_support::input_kind;
using test_support::process_options;
using test_support::process_result;
using test_support::written_text;

// The sanitizer runtime keeps out of the fault handler's way.
process_result run_user_program(const std::string& mode, std::string input,
                                input_kind in = input_kind::pipe,
                                const std::string& program = USER_PROGRAM) {
  process_options options;
  options.args = {mode};
  options.input = std::move(input);
  options.in = in;
  options.env = {
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "use_sigaltstack=0:detect_stack_use_after_return=0",
      "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"};
  return test_support::run_process(program, options);
}

constexpr const char* bad_colour =
    "\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at colours:1\n";
constexpr const char* end_error_report = "\nraised BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409\n";
constexpr const char* access_violation_report =
    "\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n";

TEST(user_program, runs_in_the_main_frame) {
  const struct {
    const char* name;
    const char* mode;
    const char* input;
    const char* out;
    const char* err;
    int status;
  } cases[] = {
      {"a normal end", "one", "Green\n", "colour: GREEN\n", "", 0},
      {"the body's own status", "status", "", "done\n", "", 3},
      // The shutdown ends the line written before the error, then the
      // report follows.
      {"an unhandled data_error", "one", "purple\n", "colour: \n", bad_colour, 1},
      {"an unhandled end_error", "one", "", "colour: \n", end_error_report, 1},
      {"an unhandled fault", "fault", "", "before\n", access_violation_report, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const process_result r = run_user_program(c.mode, c.input);
    EXPECT_EQ(r.out, written_text(c.out));
    EXPECT_EQ(r.err, written_text(c.err));
    EXPECT_EQ(r.exit_status, c.status);
  }
}

// Which faults a catch clause sees, in the program built as the suite is
// and with -O2. g++ (with -fnon-call-exceptions) lets every one through to
// its catch clause and destroys every object on the way. clang++ enters in
// its exception tables only the calls it thinks may throw: a fault in the
// function of the try block, or in a function of the same file that makes
// no call, or in an inline function once inlined, passes the catch clause
// by and ends in the report. A fault in a function that calls something that
// may throw, or in the body of errors::call_raising_faults, is caught, and
// the objects of the functions on the way are destroyed.
TEST(user_program, catches_the_faults_the_compiler_lets_through) {
  constexpr const char* caught_text = "caught PROGRAM_ERROR\n";
  constexpr const char* destroyed_and_caught = "destroyed\ncaught PROGRAM_ERROR\n";
  constexpr bool built_by_clang =
#ifdef __clang__
      true;
#else
      false;
#endif
  for (const std::string program : {USER_PROGRAM, USER_PROGRAM_O2}) {
    SCOPED_TRACE(program);
    const bool optimized =
        run_user_program("optimized", "", input_kind::pipe, program).out == written_text("yes\n");
    const struct {
      const char* mode;
      bool caught;
      const char* out;  // when caught
    } cases[] = {
        {"caught_here", !built_by_clang, destroyed_and_caught},
        {"caught_called", !built_by_clang, destroyed_and_caught},
        {"caught_inline", !built_by_clang || !optimized, caught_text},
        {"caught_may_throw", true, "writing\ndestroyed\ncaught PROGRAM_ERROR\n"},
        {"caught_raising_here", true, destroyed_and_caught},
        {"caught_raising_called", true, caught_text},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.mode);
      const process_result r = run_user_program(c.mode, "", input_kind::pipe, program);
      if (c.caught) {
        EXPECT_EQ(r.out, written_text(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exit_status, 0);
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, written_text(access_violation_report));
        EXPECT_EQ(r.exit_status, 1);
      }
    }
  }
}

// The frame's report is testmarlow's, byte for byte.
TEST(user_program, reports_an_error_as_testmarlow_does) {
  for (input_kind in : {input_kind::pipe, input_kind::closed}) {
    const process_result mine = run_user_program("one", "", in);
    process_options options;
    options.in = in;
    const process_result theirs =
        test_support::run_process(test_support::testmarlow_path(), options);
    EXPECT_EQ(mine.err, theirs.err);
    EXPECT_EQ(mine.exit_status, theirs.exit_status);
    EXPECT_EQ(mine.exit_status, 1);
  }
}

// A program that starts up through program::prog_init and reports through
// errors::last_chance_handler itself, as programs did before the frame, runs
// as it did: as the same program in the frame does.
TEST(user_program, on_prog_init_runs_as_in_the_main_frame) {
  for (const char* input : {"Green\n", "purple\n", ""}) {
    SCOPED_TRACE(input);
    const process_result framed = run_user_program("one", input);
    const process_result on_prog_init =
        run_user_program("one", input, input_kind::pipe, PROG_INIT_PROGRAM);
    EXPECT_EQ(on_prog_init.out, framed.out);
    EXPECT_EQ(on_prog_init.err, framed.err);
    EXPECT_EQ(on_prog_init.exit_status, framed.exit_status);
  }
}

// The loop that catches data_error and reads on ends on every input: each
// refused word is gone past, whatever character starts it.
TEST(user_program, goes_past_refused_words_to_the_end_of_the_input) {
  const struct {
    const char* input;
    const char* out;
  } cases[] = {
      {"red, blue\n", "red\n?\nblue\n"}, {"7up green\n", "?\ngreen\n"},
      {"purple blue\n", "?\nblue\n"},    {"red,blue\n", "red\n?\n"},
      {"__x red\n", "?\nred\n"},         {"'a' , ; blue", "?\n?\n?\nblue\n"},
      {"red\n7up", "red\n?\n"},          {"1 2 3\n", "?\n?\n?\n"},
  };
  for (const auto& c : cases) {
    for (input_kind in : {input_kind::pipe, input_kind::regular_file}) {
      SCOPED_TRACE(c.input);
      const process_result r = run_user_program("echo", c.input, in);
      EXPECT_EQ(r.out, written_text(c.out));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
    }
  }
}

}  // namespace
