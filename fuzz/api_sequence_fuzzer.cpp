// Fuzz target: sequences of the text streams' public operations over three
// file slots, as a program that uses the library would call them: opening by
// name, temporary files, files over memory streams, pipes and tmpfiles (taken
// over or borrowed), reset, close, delete, owners moved and closed, writing
// and reading characters, strings and names, the limits and the positions,
// the current files, and the end of the run followed by a new start.
//
// Input: pairs of bytes, an operation and its argument. The slot is the
// operation byte / 32 % 3; the operation is the operation byte % 32 (see
// op_names). Errors the library raises are caught. After every step a small
// model of the harness's own must agree: the outcome (value or error),
// whether each slot's file is open, its mode, its counters, the chain's
// length, and the bytes of the regular files once they are closed. After
// set_col or set_line a file's counters and bytes are no longer modelled, and
// only its open state is checked until it is closed.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "fuzz/reading_model.h"
#include "marlow/marlow.h"
#include "program/prog_init.h"
#include "tests/support/byte_files.h"
#include "text_streams/named_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace {

namespace model = reading_model;
namespace ts = text_streams;
using ts::file_mode;

constexpr std::string_view status = "BASIS.IO_EXCEPTIONS.STATUS_ERROR";
constexpr std::string_view mode_error = "BASIS.IO_EXCEPTIONS.MODE_ERROR";
constexpr std::string_view use_error = "BASIS.IO_EXCEPTIONS.USE_ERROR";
constexpr std::string_view layout = "BASIS.IO_EXCEPTIONS.LAYOUT_ERROR";

constexpr int slot_count = 3;
constexpr int paths = 4;
// Room of an output memory stream: more than a whole input can write.
constexpr std::size_t memory_stream_room = 8192;

// The directory of the named files, made once.
std::string directory;

std::string path_of(int index) {
  return directory + "/f" + std::to_string(index);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// ---- The writing model ------------------------------------------------------

struct output_model {
  long long page = 1, line = 1, col = 1, line_length = 0, page_length = 0;
  std::string bytes;

  void new_line(long long spacing) {
    for (long long i = 0; i < spacing; ++i) {
      bytes += '\n';
      ++line;
      if (page_length != 0 && line > page_length) {
        bytes += '\f';
        line = 1;
        ++page;
      }
    }
    col = 1;
  }
  void put(char c) {
    if (line_length != 0 && col > line_length) new_line(1);
    bytes += c;
    ++col;
  }
  void put(std::string_view s) {
    if (line_length == 0) {
      bytes += s;
      col += static_cast<long long>(s.size());
    } else {
      for (char c : s) put(c);
    }
  }
  void new_page() {
    if (col != 1 || line == 1) bytes += '\n';
    bytes += '\f';
    ++page;
    line = 1;
    col = 1;
  }
  void terminate_line(file_mode mode) {
    if (col != 1) {
      new_line(1);
    } else if (line == 1 && page == 1 && mode == file_mode::out_file) {
      new_line(1);
    }
  }
  model::outcome put_name(std::string_view name, int width) {
    const auto length = static_cast<long long>(name.size());
    if (line_length != 0) {
      if (length > line_length) return model::outcome::of_error(layout, "a-tigeau:83");
      if (col + length > line_length + 1) new_line(1);
    }
    put(name);
    for (long long i = length; i < width; ++i) put(' ');
    return model::outcome::of_value(0);
  }
};

// ---- A slot: the real owner and what the model expects of it ---------------

enum class kind { named, temporary, memory, pipe, tmpfile, borrowed };

struct expected_file {
  int id = 0;  // names the record for the current files
  kind what = kind::named;
  file_mode mode = file_mode::out_file;
  int path = -1;  // named files
  bool modelled = true;
  output_model out;
  std::string input;  // what an input file reads
  std::unique_ptr<model::input_file> reader;
  std::FILE* caller_stream = nullptr;  // a borrowed stream, the harness's to close
  std::unique_ptr<char[]> memory;      // under a memory stream

  bool regular() const { return what != kind::memory && what != kind::pipe; }
  bool output() const { return mode != file_mode::in_file; }
};

struct slot {
  ts::owned_file file;
  std::unique_ptr<expected_file> expected;  // null: no open file
  bool detached = false;                    // the owner held a file that the end of the run closed
};

struct harness {
  std::array<slot, slot_count> slots;
  std::array<std::optional<std::string>, paths> disk;  // the named files' bytes
  int next_id = 1;
  int current_in = 0, current_out = 0;  // 0: a standard file, -1: none
  std::string trace;

  void start() {
    for (int i = 0; i < paths; ++i) {
      static constexpr std::string_view initial[] = {"ace hearts\n", "", "two\fKING\n", "x"};
      write_file(path_of(i), initial[i]);
      disk[static_cast<std::size_t>(i)] = std::string(initial[i]);
    }
  }

  // The expected file of the slot whose file has this id; null when none has.
  expected_file* file_with_id(int id) {
    for (auto& s : slots) {
      if (s.expected && s.expected->id == id) return s.expected.get();
    }
    return nullptr;
  }

  [[noreturn]] void disagree(std::string_view what, const std::string& real,
                             const std::string& expected) {
    model::disagree(trace + " -> " + std::string(what), real, expected);
  }

  void expect(std::string_view what, const model::outcome& real, const model::outcome& modelled) {
    if (!(real == modelled)) disagree(what, real.show(), modelled.show());
  }

  // The model's side of a close: the last line, the bytes of a named file,
  // the current files, the harness's own stream.
  void model_close(expected_file& e) {
    if (e.output() && e.modelled) e.out.terminate_line(e.mode);
    if (e.what == kind::named) {
      auto& bytes = disk[static_cast<std::size_t>(e.path)];
      if (e.output() && e.modelled && bytes) {
        *bytes += e.out.bytes;
      } else if (e.output()) {
        bytes.reset();
      }
    }
    if (current_in == e.id) current_in = -1;
    if (current_out == e.id) current_out = -1;
  }

  void after_close(std::unique_ptr<expected_file>& e) {
    if (e == nullptr) return;
    if (e->caller_stream != nullptr) std::fclose(e->caller_stream);
    if (e->what == kind::named && e->path >= 0) check_disk(e->path);
    e.reset();
  }

  void check_disk(int path) {
    const auto& bytes = disk[static_cast<std::size_t>(path)];
    if (!bytes) return;
    const auto real = read_file(path_of(path));
    if (real != bytes) disagree("bytes of " + path_of(path), real.value_or("(none)"), *bytes);
  }

  bool path_in_use(int path) const {
    for (const auto& s : slots) {
      if (s.expected && s.expected->path == path) return true;
    }
    return false;
  }

  // A fresh model of a file just opened in `s`.
  expected_file& opened(slot& s, kind what, file_mode mode) {
    s.expected = std::make_unique<expected_file>();
    s.expected->id = next_id++;
    s.expected->what = what;
    s.expected->mode = mode;
    return *s.expected;
  }

  void start_reading(expected_file& e, std::string bytes) {
    e.input = std::move(bytes);
    e.reader = std::make_unique<model::input_file>(e.input, e.regular());
  }

  // Every slot against the real owners; the chain's length too.
  void check_all() {
    int open = 0;
    for (int i = 0; i < slot_count; ++i) {
      slot& s = slots[static_cast<std::size_t>(i)];
      const std::string name = "slot " + std::to_string(i);
      if (ts::is_open(s.file) != (s.expected != nullptr)) {
        disagree(name + " open", std::to_string(ts::is_open(s.file)),
                 std::to_string(s.expected != nullptr));
      }
      if (s.expected == nullptr) continue;
      ++open;
      const expected_file& e = *s.expected;
      if (ts::mode(s.file) != e.mode) disagree(name + " mode", "", "");
      if (!e.modelled) continue;
      const model::position real{s.file->page, s.file->line, s.file->col, s.file->before_lm,
                                 s.file->before_lm_pm};
      const model::position wanted =
          e.output() ? model::position{e.out.page, e.out.line, e.out.col, false, false}
                     : e.reader->where();
      if (!(real == wanted)) disagree(name + " counters", real.show(), wanted.show());
    }
    int chained = 0;
    for (auto* f = ts::open_files(); f != nullptr; f = f->next) ++chained;
    if (chained != open + 3) {
      disagree("chain length", std::to_string(chained), std::to_string(open + 3));
    }
  }

  void step(std::uint8_t op_byte, std::uint8_t arg);
  void open_op(slot& s, int op, std::uint8_t arg, bool was_detached);
  void stream_op(slot& s, int op, std::uint8_t arg);
  void write_op(slot& s, int op, std::uint8_t arg);
  void read_op(slot& s, int op, std::uint8_t arg);
  void life_op(int index, int op, std::uint8_t arg);
  void end_of_run();
};

const char* const op_names[32] = {"create",
                                  "create temporary",
                                  "open",
                                  "open_stream memory",
                                  "open_stream pipe",
                                  "open_stream tmpfile",
                                  "open_borrowed_stream",
                                  "reset",
                                  "reset new mode",
                                  "close",
                                  "close owner",
                                  "delete_file",
                                  "move",
                                  "put char",
                                  "put string",
                                  "put name",
                                  "new_line",
                                  "new_page",
                                  "get",
                                  "get name",
                                  "skip_line",
                                  "look_ahead",
                                  "end_of_line",
                                  "set_line_length",
                                  "set_page_length",
                                  "set_col",
                                  "set_line",
                                  "set_input",
                                  "set_output",
                                  "put current",
                                  "get current",
                                  "end of run"};

model::outcome ok() {
  return model::outcome::of_value(0);
}

template <typename Call>
model::outcome run(Call&& call) {
  return model::observe([&] {
    call();
    return 0;
  });
}

// The write check: not open, or open for input.
std::optional<model::outcome> write_refusal(const expected_file* e) {
  if (e == nullptr) return model::outcome::of_error(status, "s-fileio:187");
  if (!e->output()) return model::outcome::of_error(mode_error, "s-fileio:189");
  return std::nullopt;
}
std::optional<model::outcome> read_refusal(const expected_file* e) {
  if (e == nullptr) return model::outcome::of_error(status, "s-fileio:174");
  if (e->output()) return model::outcome::of_error(mode_error, "s-fileio:176");
  return std::nullopt;
}

void harness::step(std::uint8_t op_byte, std::uint8_t arg) {
  const int op = op_byte % 32;
  const int index = op_byte / 32 % slot_count;
  trace += " " + std::to_string(index) + ":" + op_names[op] + "(" + std::to_string(arg) + ")";
  slot& s = slots[static_cast<std::size_t>(index)];
  const bool was_detached = std::exchange(s.detached, false);
  if (op == 12) {
    slots[arg % slot_count].detached = was_detached;  // itself, or the slot moved to
  } else if (op == 10 || op > 12) {
    s.detached = was_detached;  // the owner's handle is not asked for
  }
  if (op <= 2) {
    open_op(s, op, arg, was_detached);
  } else if (op <= 6) {
    stream_op(s, op, arg);
  } else if (op <= 12 || op == 31) {
    life_op(index, op, arg);
  } else if (op <= 17 || (op >= 23 && op <= 26)) {
    write_op(s, op, arg);
  } else {
    read_op(s, op, arg);
  }
  check_all();
}

void harness::open_op(slot& s, int op, std::uint8_t arg, bool was_detached) {
  const int path = arg % paths;
  static constexpr file_mode modes[] = {file_mode::in_file, file_mode::out_file,
                                        file_mode::append_file};
  const file_mode mode =
      op == 2 ? modes[arg / 4 % 3] : (arg & 16 ? file_mode::append_file : file_mode::out_file);
  if (op != 1 && path_in_use(path)) {
    s.detached = was_detached;  // nothing was asked of the owner
    return;
  }
  const std::string name = op == 1 ? "" : path_of(path);
  const model::outcome real = run([&] {
    if (op == 2) {
      ts::open(s.file.handle(), mode, name);
    } else {
      ts::create(s.file.handle(), mode, name);
    }
  });
  if (s.expected != nullptr) {
    expect("open of an open slot", real, model::outcome::of_error(status, "s-fileio:238"));
    return;
  }
  auto& bytes = disk[static_cast<std::size_t>(path)];
  if (op == 2 && !bytes) {  // unknown bytes: only the open state is followed
    if (!real.is_error()) opened(s, kind::named, mode).modelled = false;
    if (!real.is_error()) s.expected->path = path;
    return;
  }
  expect("open", real, ok());
  expected_file& e = opened(s, op == 1 ? kind::temporary : kind::named, mode);
  if (op == 1) return;
  e.path = path;
  if (mode == file_mode::in_file) {
    start_reading(e, *bytes);
  } else if (op == 0 || mode == file_mode::out_file) {
    bytes = std::string();
  }
}

void harness::stream_op(slot& s, int op, std::uint8_t arg) {
  if (s.expected != nullptr) return;  // the stream would be left to the harness
  const bool input = op == 4 || (op == 3 && (arg & 1) != 0);
  const file_mode mode = input ? file_mode::in_file : file_mode::out_file;
  static constexpr std::string_view pipe_bytes = "king\nclubs\n";
  auto e = std::make_unique<expected_file>();
  std::FILE* stream = nullptr;
  switch (op) {
    case 3:
      e->memory = std::make_unique<char[]>(memory_stream_room);
      std::copy(pipe_bytes.begin(), pipe_bytes.end(), e->memory.get());
      stream = ::fmemopen(e->memory.get(), input ? pipe_bytes.size() : memory_stream_room,
                          input ? "r" : "w");
      break;
    case 4:
      stream = test_support::stream_holding(pipe_bytes, test_support::byte_source::pipe);
      break;
    default:
      stream = std::tmpfile();
      break;
  }
  if (stream == nullptr) std::abort();
  const kind what = op == 3   ? kind::memory
                    : op == 4 ? kind::pipe
                    : op == 5 ? kind::tmpfile
                              : kind::borrowed;
  const model::outcome real = run([&] {
    s.file = ts::owned_file(what == kind::borrowed
                                ? ts::open_borrowed_stream(stream, mode, "borrowed")
                                : ts::open_stream(stream, mode, what == kind::tmpfile, "label"));
  });
  expect("open over a stream", real, ok());
  e->id = next_id++;
  e->what = what;
  e->mode = mode;
  if (what == kind::borrowed) e->caller_stream = stream;
  s.expected = std::move(e);
  if (input) start_reading(*s.expected, std::string(pipe_bytes));
}

void harness::life_op(int index, int op, std::uint8_t arg) {
  slot& s = slots[static_cast<std::size_t>(index)];
  expected_file* e = s.expected.get();
  if (op == 31) return end_of_run();
  if (op == 12) {  // move
    slot& to = slots[static_cast<std::size_t>(arg % slot_count)];
    if (&to == &s) return;
    if (to.expected != nullptr) model_close(*to.expected);
    to.file = std::move(s.file);
    after_close(to.expected);
    to.expected = std::move(s.expected);
    return;
  }
  if (op == 7 || op == 8) {  // reset
    static constexpr file_mode modes[] = {file_mode::in_file, file_mode::out_file,
                                          file_mode::append_file};
    const file_mode mode = op == 7 && e != nullptr ? e->mode : modes[arg % 3];
    const model::outcome real = run([&] { ts::reset(s.file.handle(), mode); });
    if (e == nullptr) {
      return expect("reset", real, model::outcome::of_error(status, "s-fileio:163"));
    }
    const bool by_name = e->what == kind::named || e->what == kind::temporary;
    // A stream goes back to its start: an input stream that can seek, or a
    // regular output file, in the mode it has.
    const bool rewinds = e->output() ? e->regular() : e->what != kind::pipe;
    model::outcome wanted = ok();
    if (!by_name && (mode != e->mode || !rewinds)) {
      wanted = model::outcome::of_error(use_error, "s-fileio:1160");
    }
    if (!by_name && mode == e->mode && e->output() && e->modelled && !wanted.is_error()) {
      e->out.terminate_line(e->mode);  // a refused reset writes nothing
    }
    if (!e->modelled) {
      if (!real.is_error()) e->mode = mode;
      return;
    }
    expect("reset", real, wanted);
    if (wanted.is_error()) return;
    if (by_name && e->output()) e->out.terminate_line(e->mode);
    std::string contents;
    if (e->what == kind::named) {
      auto& bytes = disk[static_cast<std::size_t>(e->path)];
      if (e->output() && bytes) *bytes += e->out.bytes;
      if (mode == file_mode::out_file) bytes = std::string();
      if (!bytes) {
        e->modelled = false;
      } else {
        contents = *bytes;
      }
    } else if (e->what == kind::temporary) {
      contents = e->output() ? e->input + e->out.bytes : e->input;
      if (mode == file_mode::out_file) contents.clear();
    } else if (!e->output()) {
      contents = e->input;
    }
    e->mode = mode;
    e->out = output_model();
    if (e->what == kind::temporary) e->input = contents;  // what the file holds
    if (mode == file_mode::in_file && e->modelled) start_reading(*e, contents);
    if (e->what == kind::temporary && mode != file_mode::in_file) {
      e->input = mode == file_mode::append_file ? contents : "";
    }
    return;
  }
  if (op == 11) {  // delete_file
    const model::outcome real = run([&] { ts::delete_file(s.file.handle()); });
    if (e == nullptr) {
      return expect("delete", real, model::outcome::of_error(status, "s-fileio:163"));
    }
    if (e->what != kind::named && e->what != kind::temporary) {
      return expect("delete", real, model::outcome::of_error(use_error, "s-fileio:1150"));
    }
    if (e->modelled) expect("delete", real, ok());
    model_close(*e);
    if (e->what == kind::named) disk[static_cast<std::size_t>(e->path)].reset();
    const int path = e->path;
    after_close(s.expected);
    if (path >= 0 && ::access(path_of(path).c_str(), F_OK) == 0) {
      disagree("deleted file", "present", "absent");
    }
    return;
  }
  // close, through the owner or through its handle
  const model::outcome real = run([&] { op == 9 ? ts::close(s.file.handle()) : s.file.close(); });
  if (e == nullptr) {
    // An owner whose file the end of the run closed closes it quietly, once.
    const bool quiet = op == 10 && std::exchange(s.detached, false);
    return expect("close", real, quiet ? ok() : model::outcome::of_error(status, "s-fileio:163"));
  }
  if (e->modelled) expect("close", real, ok());
  model_close(*e);
  after_close(s.expected);
}

void harness::write_op(slot& s, int op, std::uint8_t arg) {
  expected_file* e = s.expected.get();
  if (op == 29) {                  // put through the current output
    if (current_out == 0) return;  // standard output stays the fuzzer's
    expected_file* const current = file_with_id(current_out);
    const model::outcome real = run([&] { ts::put(static_cast<char>('a' + arg % 26)); });
    if (current == nullptr) {
      return expect("put current", real, model::outcome::of_error(status, "s-fileio:187"));
    }
    if (!current->output()) {
      return expect("put current", real, model::outcome::of_error(mode_error, "s-fileio:189"));
    }
    if (!current->modelled) return;
    expect("put current", real, ok());
    current->out.put(static_cast<char>('a' + arg % 26));
    return;
  }
  model::outcome real, wanted = ok();
  const bool modelled = e == nullptr || e->modelled;
  std::optional<model::outcome> refused = write_refusal(e);
  switch (op) {
    case 13: {
      const char c = static_cast<char>(arg % 96 + 32);
      real = run([&] { ts::put(s.file, c); });
      if (!refused && modelled) e->out.put(c);
      break;
    }
    case 14: {
      const std::string text(arg % 7, static_cast<char>('A' + arg % 26));
      real = run([&] { ts::put(s.file, std::string_view(text)); });
      if (!refused && modelled) e->out.put(text);
      break;
    }
    case 15: {
      const auto rank = static_cast<marlow::myrank>(arg % 13);
      const int width = arg / 13 % 8;
      real = run([&] {
        marlow::rank_io.put(s.file, rank, static_cast<enum_io::field>(width),
                            enum_io::type_set::upper_case);
      });
      if (!refused && modelled) {
        wanted = e->out.put_name(model::ranks().names[arg % 13], width);
      }
      break;
    }
    case 16:
      real = run([&] { ts::new_line(s.file, arg % 3); });
      if (arg % 3 == 0) {
        refused = model::outcome::of_error("CONSTRAINT_ERROR", "a-textio:901 explicit raise");
      } else if (!refused && modelled) {
        e->out.new_line(arg % 3);
      }
      break;
    case 17:
      real = run([&] { ts::new_page(s.file); });
      if (!refused && modelled) e->out.new_page();
      break;
    case 23:
      real = run([&] { ts::set_line_length(s.file, arg % 12); });
      if (!refused && modelled) e->out.line_length = arg % 12;
      break;
    case 24:
      real = run([&] { ts::set_page_length(s.file, arg % 5); });
      if (!refused && modelled) e->out.page_length = arg % 5;
      break;
    case 28:
      real = run([&] { ts::set_output(s.file); });
      if (!refused) current_out = e->id;
      break;
    default:  // set_col, set_line: followed no further
      real = run([&] {
        op == 25 ? ts::set_col(s.file, arg % 20 + 1) : ts::set_line(s.file, arg % 6 + 1);
      });
      refused.reset();
      if (e == nullptr) refused = model::outcome::of_error(status, "s-fileio:163");
      if (e != nullptr) {
        e->modelled = false;
        // What the named file will hold is no longer known either.
        if (e->what == kind::named) disk[static_cast<std::size_t>(e->path)].reset();
      }
      if (!refused) return;
      break;
  }
  if (!modelled && !refused) return;
  expect(op_names[op], real, refused.value_or(wanted));
}

void harness::read_op(slot& s, int op, std::uint8_t arg) {
  expected_file* e = s.expected.get();
  if (op == 30) {                 // get through the current input
    if (current_in == 0) return;  // standard input stays the fuzzer's
    expected_file* const current = file_with_id(current_in);
    const model::outcome real =
        model::observe([&] { return static_cast<unsigned char>(ts::get()); });
    if (current == nullptr) {
      return expect("get current", real, model::outcome::of_error(status, "s-fileio:174"));
    }
    if (current->output()) {
      return expect("get current", real, model::outcome::of_error(mode_error, "s-fileio:176"));
    }
    if (current->modelled) expect("get current", real, current->reader->get());
    return;
  }
  if (op == 27) {
    const model::outcome real = run([&] { ts::set_input(s.file); });
    const auto refused = read_refusal(e);
    expect("set_input", real, refused.value_or(ok()));
    if (!refused) current_in = e->id;
    return;
  }
  model::outcome real;
  const auto refused = read_refusal(e);
  std::optional<model::outcome> wanted;
  const bool modelled = e == nullptr || e->modelled;
  model::input_file* reader = refused || !modelled ? nullptr : e->reader.get();
  switch (op) {
    case 18:
      real = model::observe([&] { return static_cast<unsigned char>(ts::get(s.file)); });
      if (reader) wanted = reader->get();
      break;
    case 19:
      real = model::observe([&] { return static_cast<int>(marlow::rank_io.get(s.file)); });
      if (reader) wanted = reader->read_name(model::ranks());
      break;
    case 20:
      real = run([&] { ts::skip_line(s.file, 1); });
      if (reader) wanted = reader->skip_line();
      break;
    case 21:
      real = model::observe([&] {
        const ts::look_ahead_result r = ts::look_ahead(s.file);
        return r.end_of_line ? -1 : static_cast<int>(static_cast<unsigned char>(r.item));
      });
      if (reader) wanted = model::outcome::of_value(reader->look_ahead());
      break;
    default:
      real = model::observe([&] { return ts::end_of_line(s.file); });
      if (reader) wanted = model::outcome::of_value(reader->end_of_line());
      break;
  }
  (void)arg;
  if (refused) return expect(op_names[op], real, *refused);
  if (wanted) expect(op_names[op], real, *wanted);
}

// The end of the run and a new start: every open file is closed by the
// clean-up, and each owner then holds none.
void harness::end_of_run() {
  for (auto& s : slots) {
    if (s.expected == nullptr) continue;
    model_close(*s.expected);
  }
  const model::outcome real = run([] { errors::prog_final(); });
  bool all_modelled = true;
  for (auto& s : slots) all_modelled = all_modelled && (!s.expected || s.expected->modelled);
  if (all_modelled) expect("end of run", real, ok());
  for (auto& s : slots) {
    if (s.expected != nullptr) s.detached = true;
    after_close(s.expected);
  }
  program::prog_init();
  current_in = current_out = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char made[] = "/tmp/tm_api_sequence_XXXXXX";
  if (::mkdtemp(made) == nullptr) std::abort();
  directory = made;
  program::prog_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness h;
  h.start();
  for (std::size_t i = 0; i + 1 < size && i < 512; i += 2) h.step(data[i], data[i + 1]);
  // The owners close what is left; then the named files hold what the model
  // says.
  for (auto& s : h.slots) {
    if (s.expected != nullptr) {
      const bool modelled = s.expected->modelled;
      h.model_close(*s.expected);
      s.file.close_quietly();
      if (!modelled && s.expected->what == kind::named)
        h.disk[static_cast<std::size_t>(s.expected->path)].reset();
      h.after_close(s.expected);
    }
  }
  return 0;
}
