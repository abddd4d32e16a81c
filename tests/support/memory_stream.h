// A stream served from memory that fails on demand: the read that would
// deliver byte n, the write that would take it, or the push-back of byte n
// fails, as a broken pipe, a full disk or a device error would make it fail;
// or its close fails. A failure is placed by byte, not by call, so that it
// means the same whatever calls the text streams make to move those bytes;
// it hits the first call that reaches its byte, or every call from that byte
// on until the stream recovers.
//
// Reads, writes and the close go through fopencookie, so a failure takes the
// stream library's own error path (the error indicator is set, fgetc and
// fputc give EOF, fflush and fclose report it). A read that reaches the
// failing byte delivers the bytes before it, and the next one fails; a write
// that reaches it takes the bytes before it and reports the rest unwritten. A
// push-back never reaches a cookie: the stream library keeps the byte just
// read and puts it back itself. To refuse one, this file interposes `ungetc`;
// for any other stream the interposer hands the call on unchanged.
//
// Each call also records the bytes it covered, where the watched text file
// stood when the call was made and how much output had gone out, so that a
// test can run an operation once cleanly, then once per byte with that byte's
// call failing, and compare.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/file_position.h"
#include "text_streams/text_file.h"

namespace test_support {

// ORDER CALLS: the kinds of stream call a memory_stream records.
enum class stream_call { read, write, push_back, close };
inline constexpr int stream_call_kinds = 4;
const char* name_of(stream_call call);

// Whether the stream library buffers a stream: unbuffered, every byte passes
// through the cookie functions on its own and the library holds nothing back.
enum class buffering { unbuffered, buffered };

// What a call covered and found: the bytes from `first` to before `end` (a
// read at the end of the input covers the one place past it; a push-back,
// its byte), the watched file's position and the bytes written so far.
struct call_record {
  std::size_t first = 0, end = 0;
  position at;
  std::size_t written = 0;
};

class memory_stream {
 public:
  explicit memory_stream(std::string input = "") : input_(std::move(input)) {}
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;
  // A stream still open then stays open, and fails every call from then on.
  ~memory_stream();

  // A stream over this memory; each one opened reads the same input and
  // writes to the same output. Closed by the caller.
  std::FILE* open(const char* fopen_mode, buffering how = buffering::unbuffered);

  // The first call of kind `call` that reaches byte `at` (from 0) fails: a
  // read or write at that byte, the first push-back of that byte, or the
  // close (`at` is not used).
  void fail(stream_call call, std::size_t at);
  // Every call of kind `call` that reaches byte `at` or a byte after it
  // fails, until recover(call).
  void fail_from(stream_call call, std::size_t at);
  // As fail_from, from the next byte that kind of call would reach.
  void fail_from_now(stream_call call);
  void recover(stream_call call);
  // Records `file`'s position at every call from now on; null stops it.
  void watch(text_streams::file_type file) { watched_ = file; }

  const std::vector<call_record>& records(stream_call call) const;
  // The first call of kind `call` that covered byte `at`, or null.
  const call_record* covering(stream_call call, std::size_t at) const;
  // The bytes the calls of kind `call` reached, in order, each once.
  std::vector<std::size_t> reached(stream_call call) const;
  bool fault_happened() const { return fault_happened_; }
  const std::string& written() const { return written_; }
  // The input bytes handed to the stream library.
  std::size_t delivered() const { return position_; }

  // The memory_stream behind `stream`, or null; for the push-back interposer.
  static memory_stream* of(std::FILE* stream);
  // Records the push-back of the last byte `stream` took; true when it is to
  // be refused.
  bool refuse_push_back(std::FILE* stream);

 private:
  struct failure {
    bool armed = false;
    bool lasting = false;  // every call from `at` on, not only the first
    std::size_t at = 0;
  };
  static ssize_t read(void* cookie, char* buffer, std::size_t size);
  static ssize_t write(void* cookie, const char* buffer, std::size_t size);
  static int close(void* cookie);
  ssize_t read(char* buffer, std::size_t size);
  ssize_t write(const char* buffer, std::size_t size);
  // Records a call over bytes [first, end); true when it is one to fail.
  bool record(stream_call call, std::size_t first, std::size_t end);
  failure& failure_of(stream_call call) { return failures_[static_cast<int>(call)]; }

  std::string input_;
  std::size_t position_ = 0;
  std::string written_;
  text_streams::file_type watched_ = nullptr;
  std::vector<call_record> records_[stream_call_kinds];
  failure failures_[stream_call_kinds];
  bool fault_happened_ = false;
};

}  // namespace test_support
