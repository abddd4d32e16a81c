// The test run and the shutdown with standard input, standard output or
// another open file failing at each of their calls in turn. The run is made in
// this process, through the program's own start-up, test run and shutdown;
// an error that leaves the run goes the way of the unhandled-error path short
// of the report: the shutdown runs, and a shutdown that fails replaces the
// error reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/report.h"
#include "program/run.h"
#include "tests/support/error_text.h"
#include "tests/support/memory_stream.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace hardening {
namespace {

namespace ts = text_streams;
using test_support::memory_stream;
using test_support::stream_call;

struct run_result {
  std::string out;     // what standard output received
  std::string report;  // "raised <kind> : <message>" or "" after a normal end
};

// Start-up with standard input and output over the two faulty streams
// (the output unbuffered, as standard output is), then `middle`, the test
// run and the shutdown.
run_result run_program(memory_stream& input, memory_stream& output,
                       const std::function<void()>& middle = {}) {
  ts::text_file* standard_in = nullptr;
  ts::text_file* standard_out = nullptr;
  const auto over_memory_streams = [&] {
    standard_in = ts::standard_input();
    standard_out = ts::standard_output();
    standard_in->stream = input.open("r");
    standard_in->is_regular_file = false;
    standard_out->stream = output.open("w");
    input.watch(standard_in);
    output.watch(standard_out);
    if (middle) middle();
  };

  run_result r;
  errors::raised_error failure;
  if (!program::run(failure, over_memory_streams)) {
    r.report = "raised " + test_support::error_text(errors::shut_down_for(failure));
  }
  input.watch(nullptr);
  output.watch(nullptr);
  std::fclose(standard_in->stream);
  std::fclose(standard_out->stream);
  standard_in->stream = stdin;
  standard_out->stream = stdout;
  // A shutdown that failed part-way left files in the chain; the next
  // start-up takes the standard ones out again.
  return r;
}

constexpr std::string_view typed_input = "king\nhearts\n";

TEST(test_run_faults, a_clean_run_writes_everything) {
  memory_stream input{std::string(typed_input)};
  memory_stream output;
  const run_result r = run_program(input, output);
  EXPECT_EQ(output.written(), "TWO\nACEKING\nHEARTS\n");
  EXPECT_EQ(r.report, "");
}

TEST(test_run_faults, each_failing_byte_of_standard_output_is_reported) {
  // The output in the pieces the run writes; a failure at any byte of a
  // piece keeps the bytes before it, and the shutdown then ends a line that
  // the library had counted as unfinished.
  const struct {
    const char* what;
    std::string_view bytes;
    const char* shutdown_adds;
    std::string report;
  } output_pieces[] = {
      {"TWO", "TWO", "", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083"},
      {"first new_line", "\n", "\n", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : a-textio:1194"},
      {"ACE", "ACE", "", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083"},
      {"the rank read", "KING", "\n", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083"},
      {"second new_line", "\n", "\n", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : a-textio:1194"},
      {"the suit read", "HEARTS", "", "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : s-fileio:1083"},
      // The file clean-up fails: the shutdown turns it into program_error.
      {"the shutdown's line mark", "\n", "", "raised PROGRAM_ERROR : a-textio:1194"},
  };
  std::string before;
  for (const auto& piece : output_pieces) {
    for (std::size_t k = 0; k < piece.bytes.size(); ++k) {
      SCOPED_TRACE(testing::Message() << piece.what << ", byte " << k);
      memory_stream input{std::string(typed_input)};
      memory_stream output;
      output.fail(stream_call::write, before.size() + k);
      const run_result r = run_program(input, output);
      EXPECT_TRUE(output.fault_happened());
      EXPECT_EQ(output.written(),
                before + std::string(piece.bytes.substr(0, k)) + piece.shutdown_adds);
      EXPECT_EQ(r.report, piece.report);
    }
    before += piece.bytes;
  }
}

TEST(test_run_faults, each_failing_read_or_push_back_of_standard_input_is_reported) {
  memory_stream clean_input{std::string(typed_input)};
  memory_stream clean_output;
  run_program(clean_input, clean_output);
  // Standard input here is unbuffered: each byte is read once and, as it is
  // looked at, pushed back. Those that end the blanks before a word (its
  // first letter) are pushed back by the field scanner, the rest by the
  // stream's own look-ahead. Nothing after the suit's line mark is read.
  const std::vector<std::string> push_back_messages = {
      "a-tigeau:471",  "a-textio:1792", "a-textio:1792", "a-textio:1792",
      "a-textio:1792", "a-tigeau:471",  "a-textio:1792", "a-textio:1792",
      "a-textio:1792", "a-textio:1792", "a-textio:1792", "a-textio:1792"};
  ASSERT_EQ(clean_input.reached(stream_call::push_back).size(), push_back_messages.size());
  ASSERT_EQ(clean_input.reached(stream_call::read).size(), typed_input.size());

  for (const stream_call call : {stream_call::read, stream_call::push_back}) {
    const std::vector<std::size_t> reached = clean_input.reached(call);
    for (std::size_t i = 0; i < reached.size(); ++i) {
      SCOPED_TRACE(testing::Message() << name_of(call) << " of byte " << reached[i] << " fails");
      memory_stream input{std::string(typed_input)};
      memory_stream output;
      input.fail(call, reached[i]);
      const run_result r = run_program(input, output);
      const std::string message =
          call == stream_call::read ? "a-textio:778" : push_back_messages[i];
      EXPECT_EQ(r.report, "raised BASIS.IO_EXCEPTIONS.DEVICE_ERROR : " + message);
      // No rank is written back; the shutdown ends the line "ACE".
      EXPECT_EQ(output.written(), "TWO\nACE\n");
    }
  }
}

TEST(test_run_faults, a_file_whose_close_fails_at_shutdown_is_reported) {
  const struct {
    const char* what;
    stream_call call;
    std::string written;
    std::string report;
  } close_cases[] = {
      {"its last line mark", stream_call::write, "x", "raised PROGRAM_ERROR : a-textio:1194"},
      {"its fclose", stream_call::close, "x\n", "raised PROGRAM_ERROR : s-fileio:272"},
  };
  for (const auto& c : close_cases) {
    SCOPED_TRACE(c.what);
    memory_stream input{std::string(typed_input)};
    memory_stream output;
    memory_stream other;
    const run_result r = run_program(input, output, [&] {
      // An output file left open, with an unfinished line; it is the newest
      // in the chain, so the clean-up closes it first.
      ts::file_type file = ts::open_stream(other.open("w"), ts::file_mode::out_file, false);
      ts::put(file, std::string_view("x"));
      // The next byte written, or the close.
      other.fail(c.call, other.written().size());
    });
    EXPECT_TRUE(other.fault_happened());
    EXPECT_EQ(other.written(), c.written);
    EXPECT_EQ(r.report, c.report);
    // The first close that fails ends the walk: standard output is not
    // closed and its last line is not ended.
    EXPECT_EQ(output.written(), "TWO\nACEKING\nHEARTS");
    // What the walk left open is closed here, so that the next start-up
    // begins with an empty chain.
    while (ts::open_files() != nullptr) {
      ts::owned_file(static_cast<ts::file_type>(ts::open_files())).close_quietly();
    }
  }
}

}  // namespace
}  // namespace hardening
