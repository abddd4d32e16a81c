// Files that hold given bytes: a named temporary file, an anonymous regular
// file, or a pipe whose writing end is closed. A failure to make one throws
// std::runtime_error: it is the harness's, not the code's under test.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

// Writes all of `bytes` to descriptor `fd`, piece by piece as the writes
// take them; false when a write fails.
bool write_all(int fd, std::string_view bytes);

// A temporary file under /tmp holding `contents`, removed on destruction.
class temp_path {
 public:
  explicit temp_path(std::string_view contents = "");
  temp_path(const temp_path&) = delete;
  temp_path& operator=(const temp_path&) = delete;
  ~temp_path();
  const std::string& path() const { return path_; }
  std::string contents() const;

 private:
  std::string path_;
};

// Every character the named file holds.
std::string read_all(const std::string& path);

// A descriptor of an anonymous regular file holding `bytes`, open for
// reading at its start and closed on exec.
int regular_file_holding(std::string_view bytes);

// What serves the bytes of stream_holding.
enum class byte_source {
  regular_file,  // an anonymous regular file
  pipe,          // a pipe whose writing end is closed
};

// A stream open for reading `bytes` from their start. Bytes beyond a pipe's
// capacity cannot wait in one: a pipe source then gives a memory stream over
// `bytes`, which must outlive it (it is no regular file either).
std::FILE* stream_holding(std::string_view bytes, byte_source source);

}  // namespace test_support
