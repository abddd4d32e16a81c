// Tests of text files over a caller's stream: which streams are taken, and
// what reset does to such a file. Its name is a label: neither opens nor
// touches a file of that name, and the stream is never closed by reset.
#include "text_streams/stream_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "errors/errors.h"
#include "tests/support/raises.h"
#include "tests/support/standard_files.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

class stream_files : public test_support::standard_files_test {};

// The kinds of stream the tables below use; each is the caller's and is
// closed by the test after the text file.
enum class stream_kind { regular, pipe_in, pipe_out, memory, regular_on_descriptor_0 };

struct caller_stream {
  std::FILE* stream = nullptr;
  int other_end = -1;

  caller_stream(stream_kind kind, const temp_path& regular, const char* fopen_mode) {
    int fds[2] = {-1, -1};
    switch (kind) {
      case stream_kind::regular:
        stream = std::fopen(regular.path().c_str(), fopen_mode);
        break;
      case stream_kind::pipe_in:
      case stream_kind::pipe_out: {
        if (::pipe(fds) != 0) break;
        const bool in = kind == stream_kind::pipe_in;
        stream = ::fdopen(in ? fds[0] : fds[1], fopen_mode);
        other_end = in ? fds[1] : fds[0];
        if (in) test_support::write_all(other_end, "ab\n");
        break;
      }
      case stream_kind::memory:
        stream = ::fmemopen(buffer, sizeof buffer, fopen_mode);
        break;
      case stream_kind::regular_on_descriptor_0: {
        // The regular file for writing only, where standard input was.
        saved_descriptor_0 = ::dup(0);
        const int fd = ::open(regular.path().c_str(), O_WRONLY | O_APPEND);
        if (saved_descriptor_0 < 0 || fd < 0 || ::dup2(fd, 0) != 0) break;
        ::close(fd);
        stream = ::fdopen(0, fopen_mode);
        break;
      }
    }
  }
  caller_stream(const caller_stream&) = delete;
  caller_stream& operator=(const caller_stream&) = delete;
  ~caller_stream() {
    if (stream != nullptr) {
      EXPECT_EQ(std::fclose(stream), 0) << "the caller's stream was closed";
    }
    if (other_end >= 0) ::close(other_end);
    if (saved_descriptor_0 >= 0) {
      ::dup2(saved_descriptor_0, 0);
      ::close(saved_descriptor_0);
    }
  }

  char buffer[64] = {};
  int saved_descriptor_0 = -1;
};

// A stream that cannot serve the mode is refused before anything is chained,
// and stays the caller's.
TEST_F(stream_files, refuse_a_stream_that_cannot_serve_the_mode) {
  temp_path regular("ab\n");
  struct {
    const char* name;
    stream_kind kind;
    const char* fopen_mode;
    file_mode mode;
    const char* result;
  } cases[] = {
      {"a stream for reading as an output file", stream_kind::regular, "r", file_mode::out_file,
       "USE_ERROR s-fileio:1018"},
      {"a stream for reading as an append file", stream_kind::regular, "r", file_mode::append_file,
       "USE_ERROR s-fileio:1018"},
      {"a stream for writing as an input file", stream_kind::regular, "a", file_mode::in_file,
       "USE_ERROR s-fileio:1018"},
      {"a pipe's reading end as an output file", stream_kind::pipe_in, "r", file_mode::out_file,
       "USE_ERROR s-fileio:1018"},
      {"a pipe's writing end as an input file", stream_kind::pipe_out, "w", file_mode::in_file,
       "USE_ERROR s-fileio:1018"},
      {"a stream for writing on descriptor 0 as an input file",
       stream_kind::regular_on_descriptor_0, "a", file_mode::in_file, "USE_ERROR s-fileio:1018"},
      {"a stream for both as an output file", stream_kind::regular, "r+", file_mode::out_file,
       "ok"},
      {"a pipe's reading end as an input file", stream_kind::pipe_in, "r", file_mode::in_file,
       "ok"},
      {"a memory stream, which has no descriptor", stream_kind::memory, "r", file_mode::out_file,
       "ok"},
  };
  for (const auto& c : cases) {
    for (const bool borrowed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (borrowed ? ", borrowed" : ", taken over"));
      caller_stream stream(c.kind, regular, c.fopen_mode);
      ASSERT_NE(stream.stream, nullptr);
      file_type file = nullptr;
      EXPECT_EQ(outcome([&] {
                  file = borrowed ? ts::open_borrowed_stream(stream.stream, c.mode, "label")
                                  : ts::open_stream(stream.stream, c.mode, false, "label");
                }),
                c.result);
      if (file == nullptr) {
        EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
        continue;
      }
      file->mode = file_mode::in_file;  // closes without a last line
      ts::close(file);
      if (!borrowed) stream.stream = nullptr;  // closed with the file
    }
  }
}

TEST_F(stream_files, refuse_a_null_stream) {
  EXPECT_RAISES(ts::open_stream(nullptr, file_mode::out_file, false), errors::use_error,
                "s-fileio:1018");
  EXPECT_RAISES(ts::open_borrowed_stream(nullptr, file_mode::in_file), errors::use_error,
                "s-fileio:1018");
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
}

// reset keeps the stream and its mode; a refused reset leaves the file where
// it stood. Every file is named after an unrelated file, which must keep its
// bytes.
TEST_F(stream_files, reset_keeps_the_stream_and_never_opens_the_name) {
  struct {
    const char* name;
    stream_kind kind;
    const char* fopen_mode;
    file_mode mode;
    file_mode new_mode;
    const char* result;
    const char* regular_after;  // the regular file's bytes after a put of "c" and close
  } cases[] = {
      {"input from a regular file goes back to its start", stream_kind::regular, "r",
       file_mode::in_file, file_mode::in_file, "ok", "ab\n"},
      {"output to a regular file starts it again empty", stream_kind::regular, "w",
       file_mode::out_file, file_mode::out_file, "ok", "c\n"},
      {"an append file goes on at its end", stream_kind::regular, "a", file_mode::append_file,
       file_mode::append_file, "ok", "ab\nxy\nc\n"},
      {"a new mode", stream_kind::regular, "r+", file_mode::in_file, file_mode::out_file,
       "USE_ERROR s-fileio:1160", "ab\n"},
      {"input from a pipe", stream_kind::pipe_in, "r", file_mode::in_file, file_mode::in_file,
       "USE_ERROR s-fileio:1160", "ab\n"},
      {"output to a pipe", stream_kind::pipe_out, "w", file_mode::out_file, file_mode::out_file,
       "USE_ERROR s-fileio:1160", "ab\n"},
      {"output to memory", stream_kind::memory, "w", file_mode::out_file, file_mode::out_file,
       "USE_ERROR s-fileio:1160", "ab\n"},
  };
  for (const auto& c : cases) {
    for (const bool borrowed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (borrowed ? ", borrowed" : ", taken over"));
      temp_path regular("ab\n"), unrelated("keep");
      caller_stream stream(c.kind, regular, c.fopen_mode);
      ASSERT_NE(stream.stream, nullptr);
      const bool is_regular = c.kind == stream_kind::regular;
      owned_file file(
          borrowed ? ts::open_borrowed_stream(stream.stream, c.mode, unrelated.path(), is_regular)
                   : ts::open_stream(stream.stream, c.mode, is_regular, unrelated.path()));
      if (!borrowed) stream.stream = nullptr;  // the text file closes it
      if (c.mode == file_mode::in_file) {
        ts::get(file);
      } else {
        ts::put(file, std::string_view("xy"));
      }
      const position before = position_of(file);
      EXPECT_EQ(outcome([&] { ts::reset(file.handle(), c.new_mode); }), c.result);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(ts::mode(file), c.mode);
      EXPECT_EQ(unrelated.contents(), "keep");
      if (std::string_view(c.result) != "ok") {
        EXPECT_EQ(position_of(file), before);
        if (c.mode == file_mode::in_file) {
          EXPECT_EQ(ts::get(file), 'b');
        }
      } else {
        EXPECT_EQ(position_of(file), (position{1, 1, 1}));
        if (c.mode == file_mode::in_file) {
          EXPECT_EQ(ts::get(file), 'a');
        } else {
          ts::put(file, 'c');
        }
      }
      file.close();
      if (c.kind == stream_kind::regular && !borrowed) {
        EXPECT_EQ(regular.contents(), c.regular_after);
      }
    }
  }
}

// An output file over a stream whose file cannot be emptied (a memory file
// sealed against shrinking): reset is refused before the stream moves, and
// what is written next goes after what was there.
TEST_F(stream_files, a_reset_that_cannot_empty_the_file_leaves_it_as_it_was) {
  const int fd = ::memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  std::FILE* stream = ::fdopen(fd, "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  owned_file file(ts::open_borrowed_stream(stream, file_mode::out_file, "sealed"));
  ts::put(file, std::string_view("HELLO WORLD"));
  ts::new_line(file);
  EXPECT_EQ(outcome([&] { ts::reset(file.handle()); }), "USE_ERROR s-fileio:1160");
  EXPECT_EQ(position_of(file), (position{1, 2, 1}));
  ts::put(file, std::string_view("MORE"));
  ts::new_line(file);
  file.close();
  std::fflush(stream);
  char bytes[32] = {};
  const ssize_t length = ::pread(fd, bytes, sizeof bytes, 0);
  EXPECT_EQ(std::string(bytes, length < 0 ? 0 : static_cast<std::size_t>(length)),
            "HELLO WORLD\nMORE\n");
  std::fclose(stream);
}

// Two files over one stream: resetting one leaves the stream to the other.
TEST_F(stream_files, reset_of_one_file_over_a_shared_stream_keeps_it_for_the_other) {
  temp_path regular;
  std::FILE* stream = std::fopen(regular.path().c_str(), "w");
  ASSERT_NE(stream, nullptr);
  owned_file first(ts::open_stream(stream, file_mode::append_file, true, regular.path(),
                                   ts::shared_status_type::yes));
  owned_file second(ts::open_stream(stream, file_mode::append_file, true, regular.path(),
                                    ts::shared_status_type::yes));
  ts::put(first, 'a');
  ts::reset(first.handle());
  ts::put(second, 'b');
  EXPECT_EQ(first->stream, stream);
  EXPECT_EQ(second->stream, stream);
  first.close();
  second.close();
  EXPECT_EQ(regular.contents(), "a\nb\n");
}

// A file over a stream has no file of its own to remove.
TEST_F(stream_files, delete_refuses_a_file_over_a_stream) {
  temp_path unrelated("keep");
  memory_stream memory;
  owned_file file(ts::open_stream(memory.open("w"), file_mode::out_file, false, unrelated.path()));
  EXPECT_RAISES(ts::delete_file(file.handle()), errors::use_error, "s-fileio:1150");
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(unrelated.contents(), "keep");
}

}  // namespace
}  // namespace text_streams_test
