// A look at the next character is atomic for its stream: with another thread
// reading the same borrowed stream with fgetc, a peek that read a byte and
// pushed it back in two calls without holding the stream would let the other
// reader take the byte after it in between, and then the pushed-back one,
// out of order (or lose one). The other reader must get every byte once and
// in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/byte_files.h"
#include "tests/support/text_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;
using test_support::stream_kind;

struct peek_case {
  const char* what;
  stream_kind kind;
  void (*peek)(ts::file_type file);
};

const peek_case peeks[] = {
    {"end_of_line", stream_kind::other, [](ts::file_type f) { ts::end_of_line(f); }},
    {"look_ahead", stream_kind::other, [](ts::file_type f) { ts::look_ahead(f); }},
    {"end_of_page", stream_kind::regular_file, [](ts::file_type f) { ts::end_of_page(f); }},
    {"end_of_file on a regular file", stream_kind::regular_file,
     [](ts::file_type f) { ts::end_of_file(f); }},
    {"end_of_file on another stream", stream_kind::other,
     [](ts::file_type f) { ts::end_of_file(f); }},
};

// Characters with no line or page mark among them: no peek takes one.
std::string input_text() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(peek_threads, another_reader_of_the_stream_gets_every_byte_once_in_order) {
  const std::string text = input_text();
  for (const peek_case& c : peeks) {
    SCOPED_TRACE(c.what);
    std::FILE* stream = test_support::stream_holding(text, test_support::byte_source::regular_file);
    // Unbuffered: each look reads its byte and pushes it back.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    {
      ts::owned_file file(ts::open_borrowed_stream(stream, ts::file_mode::in_file, "",
                                                   c.kind == stream_kind::regular_file));
      std::atomic<bool> done{false};
      std::thread peeker([&] {
        while (!done.load()) c.peek(file.handle());
      });
      std::string got;
      for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream)) {
        got += static_cast<char>(ch);
      }
      done.store(true);
      peeker.join();
      EXPECT_EQ(got.size(), text.size());
      EXPECT_TRUE(got == text) << "bytes out of order";
    }
    std::fclose(stream);
  }
}

}  // namespace
}  // namespace text_streams_test
