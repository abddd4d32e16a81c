// Tests of the text file record: the standard and current files, the checks,
// the queries and the limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "errors/errors.h"
#include "tests/support/byte_files.h"
#include "tests/support/raises.h"
#include "tests/support/standard_files.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

// The derived class is empty: it gives this suite its own name, while any set-up and tear-down
// come from standard_files_test.
class standard_files : public test_support::standard_files_test {};

TEST_F(standard_files, are_open_with_their_names_modes_and_flags) {
  struct {
    file_type file;
    std::FILE* stream;
    const char* name;
    // The stored name includes its closing NUL, so "*stdin" has 6 characters and a stored length
    // of 7. The name() query gives the text without it, and the two are checked separately below.
    std::size_t stored_length;
    file_mode mode;
  } cases[] = {
      {ts::standard_input(), stdin, "*stdin", 7, file_mode::in_file},
      {ts::standard_output(), stdout, "*stdout", 8, file_mode::out_file},
      {ts::standard_error(), stderr, "*stderr", 8, file_mode::out_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const file_type f = c.file;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stream, c.stream);
    EXPECT_EQ(ts::name(f), c.name);
    EXPECT_EQ(f->name.length, c.stored_length);
    EXPECT_EQ(f->name.text[c.stored_length - 1], '\0');
    EXPECT_EQ(f->form.length, 0u);
    EXPECT_EQ(ts::mode(f), c.mode);
    // Whether a standard stream is a regular file depends on how the test run was redirected, so
    // the expected flag is asked of the system here instead of being written in the table.
    struct stat status;
    ASSERT_EQ(::fstat(fileno(c.stream), &status), 0);
    EXPECT_EQ(f->is_regular_file, S_ISREG(status.st_mode));
    EXPECT_FALSE(f->is_temporary_file);
    EXPECT_TRUE(f->is_system_file);
    EXPECT_TRUE(f->is_text_file);
    EXPECT_EQ(f->access_method, 'T');
    // Each standard file's record holds a pointer to itself, and the reference checks after the
    // loop rely on that field.
    EXPECT_EQ(f->self, f);
    EXPECT_EQ(position_of(f), (position{1, 1, 1}));
    EXPECT_EQ(f->line_length, 0);
    EXPECT_EQ(f->page_length, 0);
  }
  EXPECT_EQ(ts::current_input(), ts::standard_input());
  EXPECT_EQ(ts::current_output(), ts::standard_output());
  EXPECT_EQ(ts::current_error(), ts::standard_error());
  // Comparing addresses shows that both calls refer to one lasting variable; comparing the values
  // alone would not.
  EXPECT_EQ(&ts::standard_output_ref(), &ts::standard_output_ref());
  EXPECT_EQ(ts::standard_output_ref(), ts::standard_output());
  // While a standard file is current, the reference form refers to the self field inside that
  // file's own record. A caller that keeps such a reference therefore depends on the record
  // staying alive.
  EXPECT_EQ(&ts::current_input_ref(), &ts::standard_input()->self);
  EXPECT_EQ(&ts::current_output_ref(), &ts::standard_output()->self);
  EXPECT_EQ(&ts::current_error_ref(), &ts::standard_error()->self);
}

TEST_F(standard_files, are_chained_error_output_input_from_the_head) {
  ts::file_control_block* f = ts::open_files();
  for (file_type expected : {ts::standard_error(), ts::standard_output(), ts::standard_input()}) {
    // This has to be an ASSERT: the next line follows f, which would be null if the chain were too
    // short.
    ASSERT_EQ(f, expected);
    f = f->next;
  }
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(ts::standard_error()->prev, nullptr);
  EXPECT_EQ(ts::standard_input()->prev, ts::standard_output());
}

// A second start-up takes the standard files out of the chain first, so the
// files opened in between stay chained.
TEST_F(standard_files, survive_a_second_start_up) {
  memory_stream memory;
  owned_file other(wrap(memory.open("w"), file_mode::out_file));
  // Moving the column away from 1 lets the last check show that the start-up sets the counters
  // afresh.
  ts::standard_output()->col = 5;
  ts::init_standard_files();
  std::string order;
  for (auto* f = ts::open_files(); f != nullptr; f = f->next) {
    // The chain links file_control_block pointers, so each one is cast to file_type before its
    // name is asked for. The wrapped file is recognised by its pointer and given a fixed label.
    order +=
        f == other ? std::string("other;") : std::string(ts::name(static_cast<file_type>(f))) + ";";
  }
  EXPECT_EQ(order, "*stderr;*stdout;*stdin;other;");
  EXPECT_EQ(ts::standard_output()->col, 1);
}

// A null file is a status error and a file of the wrong mode a mode error. Refused calls leave the
// current input and output as they were. set_error refuses with the same message as set_output,
// and both accept any file open for writing, so output and error can trade places at the end.
TEST_F(standard_files, set_input_output_and_error_check_the_mode) {
  EXPECT_RAISES(ts::set_input(nullptr), errors::status_error, "s-fileio:174");
  EXPECT_RAISES(ts::set_input(ts::standard_output()), errors::mode_error, "s-fileio:176");
  EXPECT_RAISES(ts::set_output(nullptr), errors::status_error, "s-fileio:187");
  EXPECT_RAISES(ts::set_output(ts::standard_input()), errors::mode_error, "s-fileio:189");
  EXPECT_RAISES(ts::set_error(ts::standard_input()), errors::mode_error, "s-fileio:189");
  EXPECT_EQ(ts::current_input(), ts::standard_input());
  EXPECT_EQ(ts::current_output(), ts::standard_output());

  ts::set_error(ts::standard_output());
  EXPECT_EQ(ts::current_error(), ts::standard_output());
  ts::set_output(ts::standard_error());
  EXPECT_EQ(ts::current_output(), ts::standard_error());
}

TEST_F(standard_files, the_reference_forms_need_a_current_file) {
  file_type out = ts::standard_output();
  file_type in = ts::standard_input();
  file_type err = ts::standard_error();
  // The files are closed through local variables, not through the current-file references, and
  // still stop being current. From then on the reference forms raise, since there is no variable
  // left to refer to.
  ts::close(out);
  ts::close(in);
  ts::close(err);
  EXPECT_RAISES(ts::current_input_ref(), errors::constraint_error,
                "a-textio:285 access check failed");
  EXPECT_RAISES(ts::current_output_ref(), errors::constraint_error,
                "a-textio:299 access check failed");
  EXPECT_RAISES(ts::current_error_ref(), errors::constraint_error,
                "a-textio:271 access check failed");
}

// Every query and check on a null file and on each mode.
TEST(text_file, checks_and_queries_give_their_messages) {
  // The memory stream is declared before the files over it, because locals are destroyed in
  // reverse order and the files must be closed while it still exists.
  memory_stream memory;
  owned_file in(wrap(memory.open("r"), file_mode::in_file));
  owned_file inout(wrap(memory.open("r+"), file_mode::inout_file));
  owned_file out(wrap(memory.open("w"), file_mode::out_file));
  owned_file append(wrap(memory.open("a"), file_mode::append_file));
  struct {
    const char* name;
    void (*query)(file_type);
    // The order of the results must match the files array below the table. Two kinds of row stand
    // out: the rows with -1 raise the same constraint error even for a null file, because the
    // range is checked first, while length 0 passes the range check and so reaches the check of
    // the file. An inout file passes both the read and the write check.
    const char* results[5];  // null, in_file, inout_file, out_file, append_file
  } cases[] = {
      {"check_file_open",
       [](file_type f) { ts::check_file_open(f); },
       {"STATUS_ERROR s-fileio:163", "ok", "ok", "ok", "ok"}},
      {"check_read_status",
       [](file_type f) { ts::check_read_status(f); },
       {"STATUS_ERROR s-fileio:174", "ok", "ok", "MODE_ERROR s-fileio:176",
        "MODE_ERROR s-fileio:176"}},
      {"check_write_status",
       [](file_type f) { ts::check_write_status(f); },
       {"STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189", "ok", "ok", "ok"}},
      {"mode",
       [](file_type f) { ts::mode(f); },
       {"STATUS_ERROR s-fileio:664", "ok", "ok", "ok", "ok"}},
      {"name",
       [](file_type f) { ts::name(f); },
       {"STATUS_ERROR s-fileio:677", "ok", "ok", "ok", "ok"}},
      {"col",
       [](file_type f) { ts::col(f); },
       {"STATUS_ERROR s-fileio:163", "ok", "ok", "ok", "ok"}},
      {"line",
       [](file_type f) { ts::line(f); },
       {"STATUS_ERROR s-fileio:163", "ok", "ok", "ok", "ok"}},
      {"page",
       [](file_type f) { ts::page(f); },
       {"STATUS_ERROR s-fileio:163", "ok", "ok", "ok", "ok"}},
      {"line_length",
       [](file_type f) { ts::line_length(f); },
       {"STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189", "ok", "ok", "ok"}},
      {"page_length",
       [](file_type f) { ts::page_length(f); },
       {"STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189", "ok", "ok", "ok"}},
      {"set_line_length -1",
       [](file_type f) { ts::set_line_length(f, -1); },
       {"CONSTRAINT_ERROR a-textio:1511 explicit raise",
        "CONSTRAINT_ERROR a-textio:1511 explicit raise",
        "CONSTRAINT_ERROR a-textio:1511 explicit raise",
        "CONSTRAINT_ERROR a-textio:1511 explicit raise",
        "CONSTRAINT_ERROR a-textio:1511 explicit raise"}},
      {"set_page_length -1",
       [](file_type f) { ts::set_page_length(f, -1); },
       {"CONSTRAINT_ERROR a-textio:1544 explicit raise",
        "CONSTRAINT_ERROR a-textio:1544 explicit raise",
        "CONSTRAINT_ERROR a-textio:1544 explicit raise",
        "CONSTRAINT_ERROR a-textio:1544 explicit raise",
        "CONSTRAINT_ERROR a-textio:1544 explicit raise"}},
      {"set_line_length 0",
       [](file_type f) { ts::set_line_length(f, 0); },
       {"STATUS_ERROR s-fileio:187", "MODE_ERROR s-fileio:189", "ok", "ok", "ok"}},
  };
  const file_type files[5] = {nullptr, in, inout, out, append};
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(std::string(c.name) + " on file " + std::to_string(i));
      EXPECT_EQ(outcome([&] { c.query(files[i]); }), c.results[i]);
    }
  }
  // Unlike the queries in the table, is_open accepts a null file and answers false.
  EXPECT_FALSE(ts::is_open(nullptr));
  EXPECT_TRUE(ts::is_open(in));
}

TEST(text_file, limits_are_stored_and_a_refused_one_leaves_the_old) {
  memory_stream memory;
  owned_file out(wrap(memory.open("w"), file_mode::out_file));
  ts::set_line_length(out, 40);
  ts::set_page_length(out, 60);
  EXPECT_RAISES(ts::set_line_length(out, -1), errors::constraint_error,
                "a-textio:1511 explicit raise");
  EXPECT_RAISES(ts::set_page_length(out, -1), errors::constraint_error,
                "a-textio:1544 explicit raise");
  EXPECT_EQ(ts::line_length(out), 40);
  EXPECT_EQ(ts::page_length(out), 60);
  // Setting a limit only changes the record; no byte goes to the stream.
  EXPECT_EQ(memory.written(), "");
}

// Byte-stream access passes raw bytes and counts nothing.
TEST(text_file, byte_stream_access_passes_raw_bytes) {
  char buffer[16];
  memory_stream source("raw\n\fbytes");
  owned_file in(wrap(source.open("r"), file_mode::in_file));
  // The buffer has room for 16 bytes and the source holds 10 (3 letters, two marks, 5 letters).
  // Reaching the end gives a short count and no error, whereas the failing stream below raises.
  ASSERT_EQ(in->read(buffer, sizeof buffer), 10u);
  EXPECT_EQ(std::string_view(buffer, 10), "raw\n\fbytes");
  EXPECT_EQ(position_of(in), (position{1, 1, 1}));

  memory_stream failing("ab");
  failing.fail_from(stream_call::read, 1);
  owned_file bad(wrap(failing.open("r"), file_mode::in_file));
  EXPECT_RAISES(bad->read(buffer, 2), errors::device_error, "s-fileio:1008");

  memory_stream sink;
  owned_file out(wrap(sink.open("w"), file_mode::out_file));
  out->write("a\nb", 3);
  EXPECT_EQ(sink.written(), "a\nb");
  EXPECT_EQ(position_of(out), (position{1, 1, 1}));
  sink.fail_from_now(stream_call::write);
  EXPECT_RAISES(out->write("x", 1), errors::device_error, "s-fileio:1083");
  // Closing out at the end of the test should meet a working stream, so the failure is lifted
  // first.
  sink.recover(stream_call::write);
}

#ifndef _WIN32
// A record read over a non-blocking pipe: with nothing there it raises and
// takes nothing; once it has read bytes, it waits for the rest, which a
// second thread writes later, rather than dropping what it read.
TEST(record_read_threads, a_non_blocking_read_raises_before_its_first_byte_and_then_waits) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  owned_file in(ts::open_stream(::fdopen(ends[0], "r"), file_mode::in_file, false));
  char buffer[10];
  // An empty non-blocking pipe refuses the read at once instead of waiting. The same file is read
  // again below, so this error must leave it usable.
  EXPECT_RAISES(in->read(buffer, sizeof buffer), errors::device_error, "s-fileio:1008");
  // These 3 bytes are in the pipe before the second read starts, so that read has its first bytes
  // in hand when the pipe runs dry. The thread's 7 bytes complete the 10 asked for.
  ASSERT_TRUE(test_support::write_all(ends[1], "abc"));
  std::thread writer([&] {
    // The pause gives the reader time to find the pipe empty in the middle of the record. Without
    // it all 10 bytes could be there at once and the waiting would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    test_support::write_all(ends[1], "defghij");
    ::close(ends[1]);
  });
  std::size_t got = 0;
  // An exception must not leave the test from here: destroying the writer thread before it is
  // joined would end the whole program.
  EXPECT_NO_THROW(got = in->read(buffer, sizeof buffer));
  writer.join();
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::string_view(buffer, 10), "abcdefghij");
}
#endif
TEST_F(standard_files, line_length_of_standard_input_is_a_mode_error) {
  EXPECT_RAISES(ts::line_length(ts::standard_input()), errors::mode_error, "s-fileio:189");
  // Even an empty string, which would write nothing, has the mode of its file checked.
  EXPECT_RAISES(ts::put(ts::standard_input(), std::string_view("")), errors::mode_error,
                "s-fileio:189");
  EXPECT_RAISES(ts::get(ts::standard_output()), errors::mode_error, "s-fileio:176");
}

}  // namespace
}  // namespace text_streams_test
