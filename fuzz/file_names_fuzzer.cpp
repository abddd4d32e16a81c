// Fuzz target: reading names from a text file over arbitrary bytes, in a
// regular file or a pipe, mixed with the character reads and look-ahead
// tests that share the counters with them.
//
// Input: one control byte, then `n` operation bytes (n = control & 7), then
// the bytes of the file. Bit 6 of the control byte puts the bytes in a pipe
// rather than a regular file, bit 7 makes the stream unbuffered. The
// operations run in a cycle, 2 * size + 16 of them, so that every byte is
// reached even when a read consumes nothing:
//
//   op % 9:  0 rank_io.get   1 suit_io.get   2 player_io.get   3 get
//            4 end_of_file   5 end_of_page   6 end_of_line     7 look_ahead
//            8 skip_line
//
// With no operation bytes the cycle is rank, suit, player, get. After every
// operation its result (value or error kind and message), page, line, col and
// the two look-ahead flags must be the model's; at the end, so must be the
// bytes left in the stream. Once the input is all consumed, the cycle runs
// one more round and stops.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "errors/kind_registry.h"
#include "fuzz/reading_model.h"
#include "marlow/marlow.h"
#include "tests/support/byte_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace {

namespace model = reading_model;
namespace ts = text_streams;

using test_support::byte_source;

model::position position_of(ts::file_type file) {
  return {file->page, file->line, file->col, file->before_lm, file->before_lm_pm};
}

const char* const op_names[] = {"rank_io.get", "suit_io.get", "player_io.get",
                                "get",         "end_of_file", "end_of_page",
                                "end_of_line", "look_ahead",  "skip_line"};

// One operation on the real file and on the model.
// beyond the table.
void run_op(int op, ts::file_type file, model::input_file& expected, model::outcome& real,
            model::outcome& modelled) {
  switch (op) {
    case 0:
      real = model::observe([&] { return static_cast<int>(marlow::rank_io.get(file)); });
      modelled = expected.read_name(model::ranks());
      break;
    case 1:
      real = model::observe([&] { return static_cast<int>(marlow::suit_io.get(file)); });
      modelled = expected.read_name(model::suits());
      break;
    case 2:
      real = model::observe([&] { return static_cast<int>(marlow::player_io.get(file)); });
      modelled = expected.read_name(model::players());
      break;
    case 3:
      real = model::observe([&] { return static_cast<unsigned char>(ts::get(file)); });
      modelled = expected.get();
      break;
    case 4:
      real = model::observe([&] { return ts::end_of_file(file); });
      modelled = model::outcome::of_value(expected.end_of_file());
      break;
    case 5:
      real = model::observe([&] { return ts::end_of_page(file); });
      modelled = model::outcome::of_value(expected.end_of_page());
      break;
    case 6:
      real = model::observe([&] { return ts::end_of_line(file); });
      modelled = model::outcome::of_value(expected.end_of_line());
      break;
    case 7:
      real = model::observe([&] {
        const ts::look_ahead_result r = ts::look_ahead(file);
        return r.end_of_line ? -1 : static_cast<int>(static_cast<unsigned char>(r.item));
      });
      modelled = model::outcome::of_value(expected.look_ahead());
      break;
    default:
      real = model::observe([&] {
        ts::skip_line(file, 1);
        return 0;
      });
      modelled = expected.skip_line();
      break;
  }
}

void check_file(std::string_view ops, std::string_view bytes, bool regular, bool unbuffered) {
  std::FILE* stream =
      test_support::stream_holding(bytes, regular ? byte_source::regular_file : byte_source::pipe);
  if (unbuffered) std::setvbuf(stream, nullptr, _IONBF, 0);
  ts::owned_file file(ts::open_stream(stream, ts::file_mode::in_file, regular, "fuzz input"));
  model::input_file expected(bytes, regular);

  static const char default_ops[] = {0, 1, 2, 3};
  if (ops.empty()) ops = std::string_view(default_ops, sizeof default_ops);
  const std::size_t steps = 2 * bytes.size() + 16;
  const std::string kind = regular ? "regular file" : "pipe";
  std::size_t steps_at_end = 0;
  for (std::size_t step = 0; step < steps; ++step) {
    // Once everything is consumed, one more round of the cycle shows how
    // each operation meets the end; more would only repeat it.
    const bool at_end = expected.rest().empty() && !expected.where().before_lm;
    if (at_end && ++steps_at_end > ops.size()) break;
    const int op = static_cast<unsigned char>(ops[step % ops.size()]) % 9;
    model::outcome real, modelled;
    run_op(op, file, expected, real, modelled);
    auto what = [&] { return kind + ", step " + std::to_string(step) + ", " + op_names[op]; };
    if (!(real == modelled)) model::disagree(what(), real.show(), modelled.show());
    const model::position now = position_of(file);
    if (!(now == expected.where())) {
      model::disagree(what() + ": counters", now.show(), expected.where().show());
    }
  }

  std::string rest;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream))
    rest.push_back(static_cast<char>(c));
  if (rest != expected.rest()) model::disagree(kind + ": bytes left unread", rest, expected.rest());
  file.close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const unsigned control = data[0];
  const std::size_t op_count = std::min<std::size_t>(control & 7u, size - 1);
  const std::string_view ops(text + 1, op_count);
  const std::string_view bytes(text + 1 + op_count, size - 1 - op_count);
  const bool through_pipe = (control & 0x40u) != 0;
  const bool unbuffered = (control & 0x80u) != 0;
  check_file(ops, bytes, !through_pipe, unbuffered);
  return 0;
}
