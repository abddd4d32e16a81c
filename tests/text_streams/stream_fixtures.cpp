// Fixtures of the text_streams tests.
#include "tests/text_streams/stream_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "errors/errors.h"
#include "text_streams/named_files.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {

// mkstemp writes the final name over the X's, so the template must be a writable array, not a
// string literal.
temp_path::temp_path(std::string_view contents) {
  char name[] = "/tmp/tm_text_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  // The result is kept so that the descriptor is closed before a failure throws.
  const bool written = test_support::write_all(fd, contents);
  ::close(fd);
  if (!written) throw std::runtime_error("write failed");
}

temp_path::~temp_path() {
  ::unlink(path_.c_str());
}

std::string temp_path::contents() const {
  return read_all(path_);
}

// Opens the file afresh, so bytes still held in a writer's buffer are not seen. A file that cannot
// be opened gives an empty string, just as an empty file does.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The object itself is the cookie, so limits set after the open still affect later reads and
// writes. With no seek function, the stream cannot be repositioned.
std::FILE* memory_stream::open(const char* fopen_mode) {
  cookie_io_functions_t functions{&memory_stream::read, &memory_stream::write, nullptr, nullptr};
  std::FILE* stream = ::fopencookie(this, fopen_mode, functions);
  if (stream == nullptr) throw std::runtime_error("fopencookie failed");
  // Must come before any other operation on the stream.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// With "abcdef", a limit of 3 and a size of 10, n becomes 6, then 3; the next call returns -1.
// Without a limit the end of the input gives 0, which is end of file. The limit test comes first,
// so the later subtraction cannot wrap around.
ssize_t memory_stream::read(void* cookie, char* buffer, std::size_t size) {
  auto& self = *static_cast<memory_stream*>(cookie);
  if (self.position_ >= self.fail_reads_after_) return -1;
  std::size_t n = std::min(size, self.input_.size() - self.position_);
  n = std::min(n, self.fail_reads_after_ - self.position_);
  self.input_.copy(buffer, n, self.position_);
  self.position_ += n;
  return static_cast<ssize_t>(n);
}

// Refused calls are counted too. A cookie write reports failure as 0, never as a negative number.
ssize_t memory_stream::write(void* cookie, const char* buffer, std::size_t size) {
  auto& self = *static_cast<memory_stream*>(cookie);
  ++self.write_calls_;
  if (self.fail_writes_) return 0;
  self.written_.append(buffer, size);
  return static_cast<ssize_t>(size);
}

file_type open_regular_input(const temp_path& file) {
  file_type result = nullptr;
  text_streams::open(result, file_mode::in_file, file.path());
  return result;
}

// The writing end is closed before any read, so the reader meets end of file after the last byte
// instead of blocking.
file_type open_pipe_input(std::string_view bytes) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The tables' inputs are far below a pipe's capacity.
  const bool written = test_support::write_all(fds[1], bytes);
  ::close(fds[1]);
  if (!written) throw std::runtime_error("pipe write failed");
  std::FILE* stream = ::fdopen(fds[0], "r");
  if (stream == nullptr) throw std::runtime_error("fdopen failed");
  return wrap(stream, file_mode::in_file, false);
}

file_type wrap(std::FILE* stream, file_mode mode, bool is_regular) {
  return text_streams::open_stream(stream, mode, is_regular);
}

// Catches raised_exception only; a fixture's own runtime_error passes through and fails the test.
std::string outcome(const std::function<void()>& action) {
  try {
    action();
  } catch (const errors::raised_exception& e) {
    return test_support::short_error_text(e);
  }
  return "ok";
}

// Takes an int so that EOF stays apart from byte 0xff, provided the caller passes bytes as
// unsigned values. For 0x0c the two digits are 0 and c, giving \x0c.
std::string show_char(int ch) {
  if (ch == EOF) return "EOF";
  if (ch >= 0x20 && ch < 0x7f) return std::string(1, static_cast<char>(ch));
  static const char digits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(ch);
  return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

}  // namespace text_streams_test
