// Tests of closing: the file leaves the chain, its last line is terminated,
// shared streams, the clean-up at the end, and close failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "tests/support/raises.h"
#include "tests/support/standard_files.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

bool is_chained(const ts::file_control_block* file) {
  for (auto* f = ts::open_files(); f != nullptr; f = f->next) {
    if (f == file) return true;
  }
  return false;
}

class closing : public test_support::standard_files_test {};

TEST_F(closing, terminates_the_last_line_and_takes_the_file_out_of_the_chain) {
  struct {
    const char* name;
    file_mode mode;
    const char* written;  // before the close
    const char* contents;
  } cases[] = {
      {"empty output file", file_mode::out_file, "", "\n"},
      {"unfinished line", file_mode::out_file, "ACE", "ACE\n"},
      {"terminated line", file_mode::out_file, "ACE\n", "ACE\n"},
      {"empty append file", file_mode::append_file, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_path path;
    file_type file = nullptr;
    ts::open(file, c.mode, path.path());
    const std::string_view written(c.written);
    if (!written.empty() && written.back() == '\n') {
      ts::put(file, written.substr(0, written.size() - 1));
      ts::new_line(file);
    } else {
      ts::put(file, written);
    }
    ASSERT_TRUE(is_chained(file));
    const ts::file_control_block* record = file;
    ts::close(file);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(is_chained(record));
    EXPECT_EQ(path.contents(), c.contents);
  }
}

TEST_F(closing, refuses_a_null_file) {
  file_type none = nullptr;
  EXPECT_RAISES(ts::close(none), errors::status_error, "s-fileio:163");
}

TEST_F(closing, reports_a_failed_fclose_after_the_file_left_the_chain) {
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, "/dev/full");
  const ts::file_control_block* record = file;
  ts::put(file, 'x');  // buffered, so the failure comes with the close
  EXPECT_RAISES(ts::close(file), errors::device_error, "s-fileio:272");
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(is_chained(record));
}

TEST_F(closing, keeps_the_file_open_when_its_last_line_cannot_be_written) {
  memory_stream memory;
  owned_file output(wrap(memory.open("w"), file_mode::out_file));
  ts::put(output, 'x');
  memory.fail_from_now(stream_call::write);
  EXPECT_RAISES(ts::close(output.handle()), errors::device_error, "a-textio:1194");
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(is_chained(output));
  memory.recover(stream_call::write);
}

TEST_F(closing, leaves_a_shared_stream_open_for_the_other_file) {
  memory_stream memory;
  std::FILE* stream = memory.open("w");
  using ts::open_stream;
  file_type first =
      open_stream(stream, file_mode::out_file, false, "first", ts::shared_status_type::yes);
  file_type second =
      open_stream(stream, file_mode::out_file, false, "second", ts::shared_status_type::yes);
  ts::put(first, 'a');
  ts::close(first);
  ts::put(second, 'b');  // the stream is still open
  ts::close(second);
  EXPECT_EQ(memory.written(), "a\nb\n");
}

TEST_F(closing, of_standard_output_keeps_its_stream_and_record) {
  file_type out = ts::standard_output();
  ts::close(out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ts::current_output(), nullptr);
  EXPECT_NE(ts::standard_output(), nullptr);
  EXPECT_FALSE(is_chained(ts::standard_output()));
  EXPECT_EQ(ts::standard_output()->stream, stdout);
  EXPECT_NE(::fcntl(fileno(stdout), F_GETFD), -1);
  EXPECT_RAISES(ts::put('x'), errors::status_error, "s-fileio:187");
  EXPECT_RAISES(ts::col(), errors::status_error, "s-fileio:163");
}

// A second close through another copy of a standard file's handle finds the
// file out of the chain already and leaves the chain as it is.
TEST_F(closing, a_standard_file_closed_through_two_copies_keeps_the_chain) {
  file_type first = ts::standard_output();
  file_type second = first;
  ts::close(first);
  ts::close(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(chain_names(), "*stderr;*stdin;");
}

// The reference to the current file is the record's own self field: closing
// through it must not write to the record once it is released.
TEST_F(closing, through_the_current_file_reference) {
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path());
  ts::set_output(file);
  ts::put(std::string_view("ACE"));
  ts::close(ts::current_output_ref());
  EXPECT_EQ(ts::current_output(), nullptr);
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
  EXPECT_EQ(path.contents(), "ACE\n");
}

// An owned_file is the only owner of its handle: it moves, never copies, and
// closes its file when it goes.
TEST_F(closing, an_owned_file_closes_its_file_when_it_goes) {
  static_assert(!std::is_copy_constructible_v<ts::owned_file> &&
                !std::is_copy_assignable_v<ts::owned_file>);
  temp_path first_path, second_path;
  {
    ts::owned_file first;
    ts::create(first.handle(), file_mode::out_file, first_path.path());
    ts::put(first, std::string_view("ACE"));
    ts::owned_file moved = std::move(first);
    EXPECT_EQ(first.get(), nullptr);
    ts::owned_file second;
    ts::create(second.handle(), file_mode::out_file, second_path.path());
    moved = std::move(second);  // closes the first file
    EXPECT_EQ(first_path.contents(), "ACE\n");
    EXPECT_EQ(chain_names(), second_path.path() + ";*stderr;*stdout;*stdin;");
  }
  EXPECT_EQ(second_path.contents(), "\n");
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
}

// A stream the caller keeps stays open after the text file over it is closed.
TEST_F(closing, leaves_a_borrowed_stream_open) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  file_type file = ts::open_borrowed_stream(stream, file_mode::out_file, "kept");
  EXPECT_TRUE(file->is_regular_file);
  EXPECT_EQ(ts::name(file), "kept");
  ts::put(file, std::string_view("ACE"));
  ts::close(file);
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
  EXPECT_GE(std::fputs("!", stream), 0);
  std::rewind(stream);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 5u);
  EXPECT_EQ(std::string(text, 5), "ACE\n!");
  std::fclose(stream);

  memory_stream memory;
  std::FILE* no_descriptor = memory.open("w");
  file = ts::open_borrowed_stream(no_descriptor, file_mode::out_file);
  EXPECT_FALSE(file->is_regular_file);
  ts::close(file);
  std::fclose(no_descriptor);
}

// The clean-up closes every open file from the head of the chain, standard
// files included, and leaves the current files null.
TEST_F(closing, clean_up_closes_every_open_file) {
  temp_path written, read;
  file_type output = nullptr, input = nullptr;
  ts::open(output, file_mode::out_file, written.path());
  ts::open(input, file_mode::in_file, read.path());
  ts::put(output, std::string_view("HEARTS"));
  EXPECT_EQ(chain_names(), read.path() + ";" + written.path() + ";*stderr;*stdout;*stdin;");

  errors::init_cleanup_list();
  ts::register_file_cleanup();
  errors::prog_final();
  EXPECT_EQ(ts::open_files(), nullptr);
  EXPECT_EQ(written.contents(), "HEARTS\n");
  EXPECT_EQ(ts::current_input(), nullptr);
  EXPECT_EQ(ts::current_output(), nullptr);
  EXPECT_EQ(ts::current_error(), nullptr);
}

// A failed close ends the walk; the files after it stay open.
TEST_F(closing, clean_up_passes_a_close_failure_on) {
  temp_path later;
  file_type kept = nullptr, full = nullptr;
  ts::open(kept, file_mode::out_file, later.path());
  ts::create(full, file_mode::out_file, "/dev/full");
  ts::put(full, 'x');

  errors::init_cleanup_list();
  ts::register_file_cleanup();
  EXPECT_RAISES(errors::prog_final(), errors::program_error, "s-fileio:272");
  EXPECT_EQ(chain_names(), later.path() + ";*stderr;*stdout;*stdin;");
  ts::close(kept);
}

// The clean-up at the end closes the files that owners and handles still
// name: an owner then reports no open file, and its close, its end, or the
// close of a plain handle only releases the record.
TEST_F(closing, an_owner_or_a_handle_outlives_the_clean_up) {
  temp_path first_path, second_path, plain_path;
  ts::owned_file first, second;
  file_type plain = nullptr;
  ts::create(first.handle(), file_mode::out_file, first_path.path());
  ts::create(second.handle(), file_mode::out_file, second_path.path());
  ts::create(plain, file_mode::out_file, plain_path.path());
  ts::put(first, std::string_view("abc"));

  errors::init_cleanup_list();
  ts::register_file_cleanup();
  errors::prog_final();
  EXPECT_EQ(first_path.contents(), "abc\n");
  EXPECT_EQ(ts::open_files(), nullptr);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_FALSE(ts::is_open(first));
  EXPECT_RAISES(ts::put(first, 'x'), errors::status_error, "s-fileio:187");
  first.close();  // does nothing
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_RAISES(first.close(), errors::status_error, "s-fileio:163");
  // A closed file is no file to reset or delete; the handle still releases it.
  EXPECT_RAISES(ts::reset(plain), errors::status_error, "s-fileio:163");
  EXPECT_RAISES(ts::reset(plain, file_mode::in_file), errors::status_error, "s-fileio:163");
  EXPECT_RAISES(ts::delete_file(plain), errors::status_error, "s-fileio:163");
  EXPECT_EQ(plain_path.contents(), "\n");
  ts::close(plain);
  EXPECT_EQ(plain, nullptr);

  // The handle of an owner is free for a new file after the next start.
  ts::init_standard_files();
  ts::create(second.handle(), file_mode::out_file, second_path.path());
  ts::put(second, 'z');
  second.close();
  EXPECT_EQ(second_path.contents(), "z\n");
}

// A record the clean-up closed leaves the list of such records when its
// handle releases it: no record left on the list leads to it, and the next
// clean-up, which puts the records it closes at the list's head, writes
// nothing into it.
TEST_F(closing, a_record_released_after_the_clean_up_leaves_its_list) {
  temp_path first_path, second_path, later_path;
  file_type first = nullptr, second = nullptr, later = nullptr;
  ts::create(first, file_mode::out_file, first_path.path());
  ts::create(second, file_mode::out_file, second_path.path());
  errors::init_cleanup_list();
  ts::register_file_cleanup();
  errors::prog_final();
  ts::close(first);  // the last record the clean-up closed, at the list's head
  EXPECT_EQ(second->prev, nullptr) << "the list still leads to the released record";

  ts::init_standard_files();
  ts::create(later, file_mode::out_file, later_path.path());
  ts::put(later, std::string_view("ACE"));
  errors::init_cleanup_list();
  ts::register_file_cleanup();
  errors::prog_final();
  EXPECT_EQ(later_path.contents(), "ACE\n");
  ts::close(second);
  ts::close(later);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(later, nullptr);
}

// A standard file made current again after its close is named by the
// reference to the current file.
TEST_F(closing, a_standard_file_made_current_again_after_its_close) {
  struct {
    const char* name;
    file_type& (*current_ref)();
    file_type (*standard)();
    void (*set_current)(file_type);
  } cases[] = {
      {"output", ts::current_output_ref, ts::standard_output, ts::set_output},
      {"error", ts::current_error_ref, ts::standard_error, ts::set_error},
      {"input", ts::current_input_ref, ts::standard_input, ts::set_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::close(c.current_ref());
    c.set_current(c.standard());
    EXPECT_EQ(c.current_ref(), c.standard());
    EXPECT_EQ(ts::col(c.current_ref()), 1);
  }
  ts::put(ts::current_output_ref(), std::string_view());
}

// A temporary file is removed when it is closed, and the clean-up removes
// any still open, also after a close failure ended its walk.
TEST_F(closing, removes_temporary_files) {
  struct {
    const char* name;
    bool by_clean_up;
    bool failing_file;  // a file whose close fails, closed before the temporary one
  } cases[] = {
      {.name = "closed", .by_clean_up = false, .failing_file = false},
      {.name = "left to the clean-up", .by_clean_up = true, .failing_file = false},
      {.name = "left to a clean-up that fails", .by_clean_up = true, .failing_file = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::init_standard_files();
    ts::owned_file temporary, full;
    ts::create(temporary.handle(), file_mode::out_file, "");
    const std::string path(ts::name(temporary));
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    if (c.failing_file) {
      ts::create(full.handle(), file_mode::out_file, "/dev/full");
      ts::put(full, 'x');
    }
    ts::put(temporary, std::string_view("abc"));
    if (c.by_clean_up) {
      errors::init_cleanup_list();
      ts::register_file_cleanup();
      EXPECT_EQ(outcome(errors::prog_final), c.failing_file ? "PROGRAM_ERROR s-fileio:272" : "ok");
    } else {
      temporary.close();
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
}

}  // namespace
}  // namespace text_streams_test
