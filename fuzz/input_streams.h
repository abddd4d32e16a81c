// Streams that serve a fuzz input: a regular file in memory, or a stream that
// is no regular file (a pipe, or a memory stream for inputs beyond a pipe's
// capacity). Any failure to set one up aborts: it is the harness's, not the
// code's under test.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/support/kit.h"

namespace input_streams {

inline std::FILE* open_for_reading(int fd) {
  std::FILE* stream = ::fdopen(fd, "r");
  if (stream == nullptr) std::abort();
  return stream;
}

// A regular file in memory holding `bytes`, read from its start.
inline std::FILE* regular_stream(std::string_view bytes) {
  const int fd = ::memfd_create("tm_fuzz_input", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (!test_support::write_all(fd, bytes)) std::abort();
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return open_for_reading(fd);
}

// A stream that is no regular file: a pipe whose writing end is closed, or,
// for inputs beyond a pipe's capacity, a memory stream over `bytes` (which
// must then outlive it).
inline std::FILE* pipe_stream(std::string_view bytes) {
  constexpr std::size_t kPipeCapacity = 65536;
  if (bytes.size() > kPipeCapacity) {
    std::FILE* stream = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (stream == nullptr) std::abort();
    return stream;
  }
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  if (!test_support::write_all(fds[1], bytes)) std::abort();
  ::close(fds[1]);
  return open_for_reading(fds[0]);
}

}  // namespace input_streams
