// Tests of the unhandled-error report, through a child process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using test_support::output_kind;
using test_support::process_options;
using test_support::process_result;

// Runs the probe to its end. With the default pipe the two streams come back apart, in out and
// err; with shared_pipe the report is found in out, after the program's own output.
process_result probe(std::vector<std::string> args, output_kind out = output_kind::pipe) {
  process_options options;
  options.args = std::move(args);
  options.out = out;
  return test_support::run_process(REPORT_PROBE, options);
}

TEST(unhandled_error_report, has_one_of_three_forms) {
  struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"with a message",
       {"raise", "BASIS.IO_EXCEPTIONS.DATA_ERROR", "a-tienio:59 instantiated at marlow:22"},
       "\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at marlow:22\n"},
      {"empty message: no colon", {"raise", "PROGRAM_ERROR", ""}, "\nraised PROGRAM_ERROR\n"},
      {"CR dropped, LF kept",
       {"raise", "CONSTRAINT_ERROR", "a\rb\nc\r"},
       "\nraised CONSTRAINT_ERROR : ab\nc\n"},
      {"abort signal",
       {"raise", "_ABORT_SIGNAL", "ignored"},
       "\nExecution terminated by abort of environment task\n"},
      {"call stack captured",
       {"traceback"},
       "\nExecution terminated by unhandled exception\nException name: "
       "BASIS.IO_EXCEPTIONS.DATA_ERROR\nMessage: m\nCall stack traceback locations:\n0xabc 0x12\n"},
      // The no-error value has no kind: it is reported as the error the
      // queries raise for it.
      {"no error, through the unhandled-error path",
       {"no_error"},
       "\nraised CONSTRAINT_ERROR : a-except:1263 explicit raise\n"},
      {"no error, written alone",
       {"write_no_error"},
       "\nraised CONSTRAINT_ERROR : a-except:1263 explicit raise\n"},
      {"200-character message kept whole",
       {"raise", "STORAGE_ERROR", std::string(200, 'x')},
       "\nraised STORAGE_ERROR : " + std::string(200, 'x') + "\n"},
      {"201-character message cut",
       {"raise", "STORAGE_ERROR", std::string(201, 'x')},
       "\nraised STORAGE_ERROR : " + std::string(200, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_result r = probe(c.args);
    EXPECT_EQ(r.err, c.err);
    // The report belongs on standard error alone; none of these modes writes to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST(unhandled_error_report, comes_after_the_shutdown) {
  // One pipe for both streams, since two separate ones could not show which text came first.
  process_result r = probe({"unfinished_line_then_raise"}, output_kind::shared_pipe);
  // The first newline is the clean-up's, ending the unfinished line; the second opens the report.
  // A report made before the shutdown would put the clean-up's newline last.
  EXPECT_EQ(r.out, "partial\n\nraised BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409\n");
  EXPECT_EQ(r.exit_status, 1);
}

// The error's own kind gives way to PROGRAM_ERROR. Its message is kept if there is one; an empty
// one is replaced by a text that names the original kind.
TEST(unhandled_error_report, reports_a_failed_cleanup_as_program_error) {
  struct {
    const char* what;
    std::string kind, message, err;
  } cases[] = {
      {"with a message", "BASIS.IO_EXCEPTIONS.DEVICE_ERROR", "s-fileio:272",
       "\nraised PROGRAM_ERROR : s-fileio:272\n"},
      {"without a message", "BASIS.IO_EXCEPTIONS.DEVICE_ERROR", "",
       "\nraised PROGRAM_ERROR : exception BASIS.IO_EXCEPTIONS.DEVICE_ERROR raised during "
       "finalization\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_result r = probe({"cleanup_fails", c.kind, c.message});
    // The middle entry, 2, is the one that raises, so the 1 after it shows that a failure does not
    // stop the older clean-ups.
    EXPECT_EQ(r.out, "321") << "every clean-up runs once, newest first";
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, 1);
  }
}

// The probe raises DATA_ERROR with "early", and the clean-up then raises END_ERROR with "late":
// the report carries the later message, under PROGRAM_ERROR.
TEST(unhandled_error_report, reports_an_error_raised_by_the_shutdown_instead) {
  process_result r = probe({"error_during_final"});
  EXPECT_EQ(r.out, "f") << "the shutdown runs once";
  EXPECT_EQ(r.err, "\nraised PROGRAM_ERROR : late\n");
  EXPECT_EQ(r.exit_status, 1);
}

// The writes the probe makes to its standard error, each one a message of
// a sequenced-packet socket, which keeps the bounds of every write.
std::vector<std::string> writes_to_stderr(const std::vector<std::string>& args) {
  int sockets[2];
  // This text matches no report, so a failure here shows up in the caller's comparison.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) return {"no socket"};
  // argv points into these strings, so they must stay alive and unchanged until the exec. Both are
  // built before the fork, which leaves the child with system calls alone.
  std::vector<std::string> line = test_support::command_line(REPORT_PROBE, args);
  std::vector<char*> argv;
  for (auto& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // The child's standard error becomes its end of the pair. If the exec fails the child exits
  // without writing, and the result is an empty list.
  if (child == 0) {
    ::dup2(sockets[1], STDERR_FILENO);
    ::close(sockets[0]);
    ::close(sockets[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(sockets[1]);
  std::vector<std::string> writes;
  char buffer[8192];
  // Each recv takes one message, so one element is one write. The loop ends at 0, when no copy of
  // the child's end is open; that is why the parent closes its own copy first.
  for (ssize_t n; (n = ::recv(sockets[0], buffer, sizeof buffer, 0)) > 0;) {
    writes.emplace_back(buffer, static_cast<std::size_t>(n));
  }
  ::close(sockets[0]);
  // The child is reaped only after its output is drained, so it cannot be left blocked on a full
  // socket; its status is not checked.
  int status = 0;
  ::waitpid(child, &status, 0);
  return writes;
}

// The report goes in one write, so that another writer on the same
// standard error cannot cut into it: through the standard error stream and
// when the run ends at once. Its bytes are those of the report, CR left out.
TEST(unhandled_error_report, is_written_in_one_write) {
  // With the "a" and the CR the argument has 192 characters, below the 200 at which a message is
  // cut, so the whole text must arrive.
  const std::string message(190, 'm');
  const std::string report = "\nraised CONSTRAINT_ERROR : a" + message + "\n";
  struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"the unhandled-error path", {"raise", "CONSTRAINT_ERROR", "a\r" + message}},
      {"the end at once", {"end_at_once", "CONSTRAINT_ERROR", "a\r" + message}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing whole lists checks the count as well as the bytes: a report split at the dropped
    // CR would give two elements and fail.
    EXPECT_EQ(writes_to_stderr(c.args), std::vector<std::string>{report});
  }
}

}  // namespace
