// Fixtures of the text_streams tests: temporary files, pipes, in-memory
// streams that fail on demand; a file's counters come from the test kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/kit.h"
#include "text_streams/owned_file.h"
#include "text_streams/text_file.h"

namespace text_streams_test {

using text_streams::count;
using text_streams::file_mode;
using text_streams::file_type;
using text_streams::owned_file;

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

// A stream served from memory through fopencookie and left unbuffered, so
// that every byte passes through the cookie functions on its own and the
// stream library holds nothing back. It must outlive the FILE it opens.
class memory_stream {
 public:
  explicit memory_stream(std::string input = "") : input_(std::move(input)) {}
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;

  std::FILE* open(const char* fopen_mode);
  // Reads fail once `n` bytes have been delivered.
  void fail_reads_after(std::size_t n) { fail_reads_after_ = n; }
  void fail_writes(bool on) { fail_writes_ = on; }

  const std::string& written() const { return written_; }
  std::size_t delivered() const { return position_; }  // bytes handed to the stream library
  int write_calls() const { return write_calls_; }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size);
  static ssize_t write(void* cookie, const char* buffer, std::size_t size);

  std::string input_;
  std::size_t position_ = 0;
  std::size_t fail_reads_after_ = std::string::npos;
  bool fail_writes_ = false;
  std::string written_;
  int write_calls_ = 0;
};

// Text files for reading `bytes`: a regular file, or a pipe whose writing end
// is already closed.
file_type open_regular_input(const temp_path& file);
file_type open_pipe_input(std::string_view bytes);
// A text file over `stream` of the given kind, owning it.
file_type wrap(std::FILE* stream, file_mode mode, bool is_regular = false);

using test_support::position;
using test_support::position_of;

// "ok" when `action` returns, else the error's short kind name and message,
// as in "END_ERROR a-textio:409".
std::string outcome(const std::function<void()>& action);
// A byte as written in the tables: printable ASCII as itself, else \xNN.
std::string show_char(int ch);

// Every character the named file holds.
std::string read_all(const std::string& path);

}  // namespace text_streams_test
