// Fuzz target: the whole program on arbitrary standard input, in process.
//
// Each input runs the program's own start-up, test run and shutdown, with
// standard input served from the input bytes (once as a regular file, once as
// a pipe) and standard output caught in memory. An error that leaves the test
// run takes the steps of the unhandled-error path short of the report and the
// exit: the shutdown runs, and the error is the one the report would name.
// Standard output and its counters, the error, the counters of standard input
// and the bytes it leaves unread must all be the model's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/report.h"
#include "fuzz/reading_model.h"
#include "program/run.h"
#include "tests/support/byte_files.h"
#include "tests/support/error_text.h"
#include "text_streams/text_file.h"

namespace {

namespace model = reading_model;
namespace ts = text_streams;

std::FILE* input_stream(std::string_view bytes, bool regular) {
  using test_support::byte_source;
  return test_support::stream_holding(bytes,
                                      regular ? byte_source::regular_file : byte_source::pipe);
}

// What a run leaves: standard output, the error that ended it ("" after a
// normal end), standard input's counters and what it left unread, standard
// output's counters.
struct run_result {
  std::string out;
  std::string error;
  model::position in_position;
  std::string unread;
  model::position out_position;
};

run_result real_run(std::string_view bytes, bool regular) {
  std::FILE* in = input_stream(bytes, regular);
  char* out_buffer = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = ::open_memstream(&out_buffer, &out_size);
  if (out == nullptr) std::abort();

  run_result r;
  ts::text_file* standard_in = nullptr;
  ts::text_file* standard_out = nullptr;
  const auto over_the_input = [&] {
    standard_in = ts::standard_input();
    standard_out = ts::standard_output();
    standard_in->stream = in;
    standard_in->is_regular_file = regular;
    standard_out->stream = out;
  };
  errors::raised_error failure;
  if (!program::run(failure, over_the_input)) {
    r.error = test_support::error_text(errors::shut_down_for(failure));
  }
  r.in_position = {standard_in->page, standard_in->line, standard_in->col, standard_in->before_lm,
                   standard_in->before_lm_pm};
  r.out_position = {standard_out->page, standard_out->line, standard_out->col, false, false};
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in))
    r.unread.push_back(static_cast<char>(c));
  // The shutdown left both streams open, as it does with the real ones.
  standard_in->stream = stdin;
  standard_out->stream = stdout;
  std::fclose(in);
  std::fclose(out);
  r.out.assign(out_buffer, out_size);
  std::free(out_buffer);
  return r;
}

run_result model_run(std::string_view bytes, bool regular) {
  model::input_file input(bytes, regular);
  run_result r;
  r.out = "TWO\nACE";
  const model::outcome rank = input.read_name(model::ranks());
  const model::outcome suit = rank.is_error() ? rank : input.read_name(model::suits());
  if (suit.is_error()) {
    r.out += "\n";  // the shutdown ends the line "ACE"
    r.error = suit.kind + " : " + suit.message;
  } else {
    r.out += model::ranks().names[static_cast<std::size_t>(rank.value)] + "\n" +
             model::suits().names[static_cast<std::size_t>(suit.value)] + "\n";
  }
  r.in_position = input.where();
  r.unread = std::string(input.rest());
  // Standard output counts what it wrote: names and line marks only.
  for (const char c : r.out) {
    if (c == model::LM) {
      ++r.out_position.line;
      r.out_position.col = 1;
    } else {
      ++r.out_position.col;
    }
  }
  return r;
}

void check_run(std::string_view bytes, bool regular) {
  const run_result real = real_run(bytes, regular);
  const run_result expected = model_run(bytes, regular);
  const std::string kind = regular ? "regular file: " : "pipe: ";
  if (real.out != expected.out) model::disagree(kind + "standard output", real.out, expected.out);
  if (real.error != expected.error) model::disagree(kind + "error", real.error, expected.error);
  if (!(real.in_position == expected.in_position)) {
    model::disagree(kind + "standard input counters", real.in_position.show(),
                    expected.in_position.show());
  }
  if (!(real.out_position == expected.out_position)) {
    model::disagree(kind + "standard output counters", real.out_position.show(),
                    expected.out_position.show());
  }
  if (real.unread != expected.unread) {
    model::disagree(kind + "bytes left unread", real.unread, expected.unread);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_run(bytes, true);
  check_run(bytes, false);
  return 0;
}
