// Every byte that the readers and writers read, write or push back is made
// to fail in turn, and every close: the failure must come out as device_error
// with the message of the operation that met it, every byte written before
// it must have reached the stream and nothing after, and the counters must
// count exactly what had been counted when the failing call was made.
//
// Each row is run once cleanly, which records the bytes each kind of call
// reached and, for each call, the file's position and the output so far; then
// once per byte reached, with the call that reaches it failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "enum_io/generic_aux.h"
#include "errors/errors.h"
#include "marlow/marlow.h"
#include "tests/support/error_text.h"
#include "tests/support/memory_stream.h"
#include "tests/support/text_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace hardening {
namespace {

namespace ts = text_streams;
using test_support::buffering;
using test_support::call_record;
using test_support::error_naming;
using test_support::memory_stream;
using test_support::outcome;
using test_support::position_of;
using test_support::stream_call;
using test_support::stream_call_kinds;
using test_support::stream_kind;
using ts::file_mode;
using ts::file_type;

std::string device_error(std::string_view message) {
  return "BASIS.IO_EXCEPTIONS.DEVICE_ERROR : " + std::string(message);
}

std::vector<std::string> times(int n, const char* message) {
  return std::vector<std::string>(static_cast<std::size_t>(n), message);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A text file over a faulty stream, closed at the end of the scope unless the
// operation closed it; a close that fails there still takes the file out of
// the chain.
ts::owned_file open_faulty(memory_stream& stream, file_mode mode, stream_kind kind, buffering how) {
  const char* fopen_mode = mode == file_mode::in_file ? "r" : "w";
  return ts::owned_file(test_support::wrap(stream.open(fopen_mode, how), mode, kind));
}

// Makes a file the current output for one call, whatever the call does.
class current_output_for_call {
 public:
  explicit current_output_for_call(file_type file) { ts::set_output(file); }
  current_output_for_call(const current_output_for_call&) = delete;
  current_output_for_call& operator=(const current_output_for_call&) = delete;
  ~current_output_for_call() {
    if (ts::current_output() != nullptr) ts::set_output(ts::standard_output());
  }
};

struct stream_case {
  const char* what;
  std::string input;
  file_mode mode;
  stream_kind kind;
  buffering how;
  void (*run)(file_type& file);
  std::string clean_outcome;
  // The message of the device_error raised when the call that reaches each
  // byte fails, in the order the bytes are reached (a read at the end of the
  // input reaches the place past its last byte; a close, byte 0); one list
  // per kind of call (ORDER CALLS). A byte pushed back is read again from the
  // stream library, not from the stream, so each byte is read once. An
  // unbuffered stream has no buffer to look ahead in: each byte looked at is
  // read and pushed back.
  std::vector<std::string> failures[stream_call_kinds];
};

const std::string ok_outcome = "ok";
const std::string bad_suit =
    "BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at marlow:21";

constexpr auto in = file_mode::in_file;
constexpr auto out = file_mode::out_file;
constexpr auto regular = stream_kind::regular_file;
constexpr auto not_regular = stream_kind::other;
constexpr auto unbuffered = buffering::unbuffered;
constexpr auto buffered = buffering::buffered;

const stream_case stream_cases[] = {
    // ---- Reading characters ----
    {"get over a line mark and a page mark",
     "\n\f x",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::get(f); },
     ok_outcome,
     {times(3, "a-textio:778"), {}, {}, {}}},
    {"look_ahead",
     "x",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::look_ahead(f); },
     ok_outcome,
     {{"a-textio:962"}, {}, {"a-textio:967"}, {}}},
    {"end_of_line",
     "x",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::end_of_line(f); },
     ok_outcome,
     {{"a-textio:778"}, {}, {"a-textio:1792"}, {}}},
    {"end_of_page after a line mark",
     "\nx",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::end_of_page(f); },
     ok_outcome,
     {{"a-textio:778", "a-textio:962"}, {}, {"a-textio:1792", "a-textio:967"}, {}}},
    {"end_of_file past a page mark",
     "\n\fx",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::end_of_file(f); },
     ok_outcome,
     {{"a-textio:778", "a-textio:778", "a-textio:962"},
      {},
      {"a-textio:1792", "a-textio:1792", "a-textio:967"},
      {}}},
    {"end_of_file before a line",
     "\nx",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::end_of_file(f); },
     ok_outcome,
     {times(2, "a-textio:778"), {}, times(2, "a-textio:1792"), {}}},
    {"skip_line",
     "ab\nc",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::skip_line(f); },
     ok_outcome,
     {times(4, "a-textio:778"), {}, {"a-textio:1792"}, {}}},
    {"skip_page",
     "a\fb",
     in,
     regular,
     unbuffered,
     [](file_type& f) { ts::skip_page(f); },
     ok_outcome,
     {times(2, "a-textio:778"), {}, {}, {}}},
    {"set_col on an input file",
     "abcd",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::set_col(f, 3); },
     ok_outcome,
     {times(3, "a-textio:778"), {}, {"a-textio:1792"}, {}}},

    // ---- Reading names ----
    {"rank_io.get after blanks",
     " \tking\n",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { marlow::rank_io.get(f); },
     ok_outcome,
     {times(7, "a-textio:778"),
      {},
      concat(times(3, "a-tigeau:471"), times(4, "a-textio:1792")),
      {}}},
    {"player_io.get of a word that ends the input",
     "tie",
     in,
     regular,
     unbuffered,
     [](file_type& f) { marlow::player_io.get(f); },
     ok_outcome,
     {times(4, "a-textio:778"), {}, {"a-tigeau:471", "a-textio:1792", "a-textio:1792"}, {}}},
    {"suit_io.get of a digit",
     "\n5",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { marlow::suit_io.get(f); },
     bad_suit,
     {times(2, "a-textio:778"), {}, times(2, "a-tigeau:471"), {}}},

    // ---- Writing ----
    {"put of a character",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::put(f, 'A'); },
     ok_outcome,
     {{}, {"a-textio:1052"}, {}, {}}},
    {"put of a character on the current output",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       current_output_for_call current(f);
       ts::put('A');
     },
     ok_outcome,
     {{}, {"a-textio:1069"}, {}, {}}},
    {"put of a string",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::put(f, std::string_view("HEARTS")); },
     ok_outcome,
     {{}, times(6, "s-fileio:1083"), {}, {}}},
    {"put of a string that breaks its line",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       ts::set_line_length(f, 4);
       ts::put(f, std::string_view("HEARTS"));
     },
     ok_outcome,
     {{},
      concat(times(4, "a-textio:1052"), {"a-textio:1194", "a-textio:1052", "a-textio:1052"}),
      {},
      {}}},
    {"new_line across page ends",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       ts::set_page_length(f, 1);
       ts::new_line(f, 2);
     },
     ok_outcome,
     {{}, times(4, "a-textio:1194"), {}, {}}},
    {"new_page after an unfinished line",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       ts::put(f, std::string_view("ab"));
       ts::new_page(f);
     },
     ok_outcome,
     {{}, concat(times(2, "s-fileio:1083"), times(2, "a-textio:1194")), {}, {}}},
    {"set_col on an output file",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) { ts::set_col(f, 4); },
     ok_outcome,
     {{}, times(3, "a-textio:1052"), {}, {}}},
    {"suit_io.put in a wide field",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       marlow::suit_io.put(f, marlow::mysuit::hearts, 8, marlow::type_set::lower_case);
     },
     ok_outcome,
     {{}, concat(times(6, "s-fileio:1083"), times(2, "a-textio:1052")), {}, {}}},
    {"terminate_line",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       ts::put(f, std::string_view("x"));
       ts::terminate_line(f);
     },
     ok_outcome,
     {{}, {"s-fileio:1083", "a-textio:1194"}, {}, {}}},
    {"flush",
     "",
     out,
     not_regular,
     buffered,
     [](file_type& f) {
       ts::put(f, std::string_view("ACE"));
       ts::flush(f);
     },
     ok_outcome,
     {{}, times(3, "s-fileio:394"), {}, {}}},

    // ---- Closing ----
    {"close of an unbuffered file",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) {
       ts::put(f, std::string_view("x"));
       ts::close(f);
     },
     ok_outcome,
     {{}, {"s-fileio:1083", "a-textio:1194"}, {}, {"s-fileio:272"}}},
    {"close of a buffered file, whose output goes at the close",
     "",
     out,
     not_regular,
     buffered,
     [](file_type& f) {
       ts::put(f, std::string_view("x"));
       ts::close(f);
     },
     ok_outcome,
     {{}, times(2, "s-fileio:272"), {}, {"s-fileio:272"}}},

    // ---- Primitives on no path of the program, with messages of their own ----
    {"generic_aux getc",
     "a",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { enum_io::generic_aux::getc(f); },
     ok_outcome,
     {{"a-tigeau:101"}, {}, {}, {}}},
    {"generic_aux nextc",
     "a",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) { enum_io::generic_aux::nextc(f); },
     ok_outcome,
     {{"a-tigeau:401"}, {}, {"a-tigeau:471"}, {}}},
    {"byte-stream read",
     "abc",
     in,
     not_regular,
     unbuffered,
     [](file_type& f) {
       char buffer[3];
       f->read(buffer, sizeof buffer);
     },
     ok_outcome,
     {times(3, "s-fileio:1008"), {}, {}, {}}},
    {"byte-stream write",
     "",
     out,
     not_regular,
     unbuffered,
     [](file_type& f) { f->write("abc", 3); },
     ok_outcome,
     {{}, times(3, "s-fileio:1083"), {}, {}}},
};

class stream_faults : public testing::Test {
 protected:
  static void SetUpTestSuite() { ts::init_standard_files(); }
};

TEST_F(stream_faults, each_failing_byte_raises_its_device_error_and_keeps_what_went_before) {
  for (const stream_case& c : stream_cases) {
    SCOPED_TRACE(c.what);
    memory_stream clean(c.input);
    {
      ts::owned_file file = open_faulty(clean, c.mode, c.kind, c.how);
      clean.watch(file.handle());
      EXPECT_EQ(outcome([&] { c.run(file.handle()); }, error_naming::full_name), c.clean_outcome);
      clean.watch(nullptr);
      // The calls a close makes after the row belong to no row.
      for (int k = 0; k < stream_call_kinds; ++k) {
        const std::vector<std::size_t> reached = clean.reached(static_cast<stream_call>(k));
        EXPECT_EQ(reached.size(), c.failures[k].size())
            << name_of(static_cast<stream_call>(k)) << " bytes";
      }
    }

    for (int k = 0; k < stream_call_kinds; ++k) {
      const auto call = static_cast<stream_call>(k);
      const std::vector<std::size_t> reached = clean.reached(call);
      for (std::size_t i = 0; i < std::min(reached.size(), c.failures[k].size()); ++i) {
        const std::size_t at = reached[i];
        SCOPED_TRACE(testing::Message() << name_of(call) << " of byte " << at << " fails");
        const call_record& before = *clean.covering(call, at);
        memory_stream failing(c.input);
        failing.fail(call, at);
        ts::owned_file file = open_faulty(failing, c.mode, c.kind, c.how);
        EXPECT_EQ(outcome([&] { c.run(file.handle()); }, error_naming::full_name),
                  device_error(c.failures[k][i]));
        EXPECT_TRUE(failing.fault_happened());
        // A failing write takes the bytes before its failing one.
        const std::size_t went_out = call == stream_call::write ? at : before.written;
        EXPECT_EQ(failing.written(), clean.written().substr(0, went_out));
        if (file.handle() == nullptr) continue;  // closed, record released
        // Nothing is counted from the failing call on.
        EXPECT_EQ(position_of(file.handle()), before.at);
      }
    }
  }
}

}  // namespace
}  // namespace hardening
