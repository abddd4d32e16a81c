/*
 * Puts given bytes behind a descriptor, a stream or a path, and reads a named file back. The
 * stream maker picks a source by kind and size: an anonymous file, a pipe, or memory when the
 * bytes outgrow the pipe. The first two pass through a descriptor that the stream then owns. A
 * failed system call turns into an exception carrying the errno text.
 */
#include "tests/support/byte_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::FILE* open_for_reading(int fd) {
  std::FILE* stream = ::fdopen(fd, "r");
  // A failed fdopen leaves the descriptor with the caller, so it is closed here before the throw.
  if (stream == nullptr) {
    ::close(fd);
    fail("fdopen");
  }
  return stream;
}

// A pipe holding `bytes`, which must fit in it, with its writing end closed.
int pipe_holding(std::string_view bytes) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  // Nothing reads the pipe yet, so a write beyond its capacity would block for good.
  const bool written = write_all(fds[1], bytes);
  ::close(fds[1]);
  if (!written) {
    ::close(fds[0]);
    fail("pipe write");
  }
  return fds[0];
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // A write may take only part: if 10 bytes are offered and 4 taken, the next call offers 6 from
    // offset 4.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

temp_path::temp_path(std::string_view contents) {
  // A writable array, since mkstemp puts the chosen name over the X's.
  char name[] = "/tmp/tm_text_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) fail("mkstemp");
  path_ = name;
  const bool written = write_all(fd, contents);
  ::close(fd);
  if (!written) fail("write");
}

temp_path::~temp_path() {
  ::unlink(path_.c_str());
}

std::string temp_path::contents() const {
  return read_all(path_);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int regular_file_holding(std::string_view bytes) {
  const int fd = ::memfd_create("tm_test_bytes", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  // Writing leaves the offset at the end, where a reader would find nothing.
  if (!write_all(fd, bytes) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    fail("write");
  }
  return fd;
}

std::FILE* stream_holding(std::string_view bytes, byte_source source) {
  if (source == byte_source::regular_file) return open_for_reading(regular_file_holding(bytes));
  constexpr std::size_t pipe_capacity = 65536;
  if (bytes.size() <= pipe_capacity) return open_for_reading(pipe_holding(bytes));
  std::FILE* stream = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  if (stream == nullptr) fail("fmemopen");
  return stream;
}

}  // namespace test_support
