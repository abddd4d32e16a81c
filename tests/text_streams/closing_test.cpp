// Tests of closing: the file leaves the chain, its last line is terminated,
// shared streams, the clean-up at the end, and close failures.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "tests/support/raises.h"
#include "tests/text_streams/stream_fixtures.h"
#include "text_streams/internal/files.h"
#include "text_streams/named_files.h"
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

// The chain from its head, as the files' names.
std::string chain_names() {
  std::string names;
  for (auto* f = ts::open_files(); f != nullptr; f = f->next) {
    names += std::string(ts::name(static_cast<file_type>(f))) + ";";
  }
  return names;
}

class closing : public testing::Test {
 protected:
  void SetUp() override { ts::init_standard_files(); }
  void TearDown() override { ts::init_standard_files(); }
};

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
  scoped_file output(wrap(memory.open("w"), file_mode::out_file));
  ts::put(output, 'x');
  memory.fail_writes(true);
  EXPECT_RAISES(ts::close(output.get()), errors::device_error, "a-textio:1194");
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(is_chained(output));
  memory.fail_writes(false);
}

TEST_F(closing, leaves_a_shared_stream_open_for_the_other_file) {
  memory_stream memory;
  std::FILE* stream = memory.open("w");
  using text_streams_internal::open_stream;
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

}  // namespace
}  // namespace text_streams_test
