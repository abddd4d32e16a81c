// A stream that fails on demand: the n-th read, write, push-back or close of
// the stream fails, as a broken pipe, a full disk or a device error would
// make it fail.
//
// Reads, writes and the close go through fopencookie, so a failure takes the
// stream library's own error path (the error indicator is set, fgetc and
// fputc give EOF, fflush and fclose report it). A push-back never reaches a
// cookie: the stream library keeps the byte just read and puts it back
// itself. To refuse one, this test binary interposes `ungetc`; for any other
// stream the interposer hands the call on unchanged.
//
// Each call also records where the watched text file stood when the call was
// made and how much output had gone out, so that a test can run an operation
// once cleanly, then once per call with that call failing, and compare.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/text_streams/stream_fixtures.h"
#include "text_streams/text_file.h"

namespace hardening {

// ORDER CALLS: the kinds of stream call a faulty_stream counts.
enum class stream_call { read, write, push_back, close };
inline constexpr int stream_call_kinds = 4;
const char* name_of(stream_call call);

// The counters and look-ahead flags of a text file.
using text_streams_test::position;
using text_streams_test::position_of;

// What a call found: the watched file's position and the bytes written so far.
struct call_record {
  position at;
  std::size_t written = 0;
};

class faulty_stream {
 public:
  explicit faulty_stream(std::string input = "");
  faulty_stream(const faulty_stream&) = delete;
  faulty_stream& operator=(const faulty_stream&) = delete;
  ~faulty_stream();

  // The stream, unbuffered (one call per byte) unless `buffered`. It must be
  // closed before this object goes.
  std::FILE* open(const char* fopen_mode, bool buffered = false);

  // Call `n` (from 1) of kind `call` fails; that one only.
  void fail(stream_call call, int n);
  // Records `file`'s position at every call from now on; null stops it.
  void watch(text_streams::file_type file) { watched_ = file; }

  int calls(stream_call call) const { return static_cast<int>(records(call).size()); }
  const std::vector<call_record>& records(stream_call call) const;
  bool fault_happened() const { return fault_happened_; }
  const std::string& written() const { return written_; }
  // The input bytes not yet handed to the stream library.
  std::string unread() const { return input_.substr(position_); }

  // The faulty_stream behind `stream`, or null; for the push-back interposer.
  static faulty_stream* of(std::FILE* stream);
  // Counts a push-back; true when this one is to be refused.
  bool refuse_push_back() { return count(stream_call::push_back); }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size);
  static ssize_t write(void* cookie, const char* buffer, std::size_t size);
  static int close(void* cookie);
  // Records a call; true when it is the one to fail.
  bool count(stream_call call);

  std::string input_;
  std::size_t position_ = 0;
  std::string written_;
  std::FILE* stream_ = nullptr;
  text_streams::file_type watched_ = nullptr;
  std::vector<call_record> records_[stream_call_kinds];
  stream_call failing_call_ = stream_call::read;
  int failing_n_ = 0;
  bool fault_happened_ = false;
};

}  // namespace hardening
