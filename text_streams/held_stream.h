// A text file's stream held locked for the span of one read, and the
// character call that, inside it, skips the lock the stream library takes on
// each call. Holding the lock once for a whole word spares that per
// character; the calls that reach the stream are the same ones, in the same
// order. The platform's choice of calls is made here and nowhere else.
#pragma once

#include <cstdio>

#include "errors/errors.h"
#include "text_streams/location.h"
#include "text_streams/text_file.h"

namespace text_streams {

namespace stream_calls {
#if defined(_WIN32)
// Plain calls: each takes the stream's lock itself.
inline void lock(std::FILE*) {}
inline void unlock(std::FILE*) {}
inline int get(std::FILE* stream) {
  return std::fgetc(stream);
}
#else
inline void lock(std::FILE* stream) {
  ::flockfile(stream);
}
inline void unlock(std::FILE* stream) {
  ::funlockfile(stream);
}
inline int get(std::FILE* stream) {
  return ::getc_unlocked(stream);
}
#endif

// `ch` as read from `stream`; EOF from a read error -> device_error at `read_failure`.
inline int checked_read(int ch, std::FILE* stream, location read_failure) {
  if (ch == EOF && std::ferror(stream) != 0) raise_at(errors::device_error, read_failure);
  return ch;
}
// Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
inline void push_back(int ch, std::FILE* stream, location push_back_failure) {
  if (ch == EOF) return;
  if (std::ungetc(ch, stream) == EOF) raise_at(errors::device_error, push_back_failure);
}
}  // namespace stream_calls

// The places the text streams' own primitives report a failed read or
// push-back at.
inline constexpr location kStreamReadFailure{unit::a_textio, 778};
inline constexpr location kStreamPushBackFailure{unit::a_textio, 1792};

// The stream of an open file, locked while this lives (released on every
// path, a raise included). The lock is recursive: calls that lock the stream
// themselves (ungetc, ferror) still work inside.
class held_stream {
 public:
  explicit held_stream(file_type file) : stream_(file->stream) { stream_calls::lock(stream_); }
  ~held_stream() { stream_calls::unlock(stream_); }
  held_stream(const held_stream&) = delete;
  held_stream& operator=(const held_stream&) = delete;

  // The next byte 0 .. 255 or EOF; a read error -> device_error at `read_failure`.
  int getc(location read_failure = kStreamReadFailure) const {
    return stream_calls::checked_read(stream_calls::get(stream_), stream_, read_failure);
  }
  // Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
  void ungetc(int ch, location push_back_failure = kStreamPushBackFailure) const {
    stream_calls::push_back(ch, stream_, push_back_failure);
  }

 private:
  std::FILE* stream_;
};

}  // namespace text_streams
