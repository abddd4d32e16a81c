// A text file's stream held for the span of one operation, and the byte calls
// that, inside it, skip the lock the stream library takes on each call.
//
// Holding the stream once makes each operation atomic for its stream: another
// thread reading or writing the same stream between a look at a byte and its
// push-back cannot take the byte or see it twice. Where the process has one
// thread (the C library says so) there is no one to hold it against and the
// lock is not taken. A look at the next byte finds it in the stream's buffer
// when it is there and leaves the stream untouched; otherwise the byte is read
// and pushed back, so the stream stands where it stood either way, for this
// process and for any other that shares its descriptor. A write of a few bytes
// that fit in the stream's buffer goes in byte by byte, as the one write call
// would have put them. The platform's choice of calls is made here and nowhere
// else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__GLIBC__)
#include <sys/single_threaded.h>
#endif

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_file.h"

namespace text_streams {

namespace stream_calls {
#if defined(_WIN32)
// Plain calls, each of which takes the stream's lock itself, inside the
// hold: the lock is recursive.
inline bool lock(std::FILE* stream) {
  ::_lock_file(stream);
  return true;
}
inline void unlock(std::FILE* stream) {
  ::_unlock_file(stream);
}
inline int get(std::FILE* stream) {
  return std::fgetc(stream);
}
inline int put(int ch, std::FILE* stream) {
  return std::fputc(ch, stream);
}
inline std::size_t write(const char* bytes, std::size_t length, std::FILE* stream) {
  return std::fwrite(bytes, 1, length, stream);
}
// The bytes ahead that the stream's buffer holds (none known here).
inline std::string_view buffered(std::FILE*) {
  return {};
}
// The bytes the stream's buffer takes without a write.
inline std::size_t room(std::FILE*) {
  return 0;
}
// Takes `n` bytes that are known to be there.
inline void skip(std::FILE* stream, std::size_t n) {
  for (; n > 0; --n) static_cast<void>(get(stream));
}
// Puts bytes and blanks the buffer has room for.
inline void fill(std::FILE* stream, std::string_view bytes, std::size_t blanks) {
  for (const char c : bytes) put(static_cast<unsigned char>(c), stream);
  for (; blanks > 0; --blanks) put(' ', stream);
}
#else
// Whether the stream must be locked: not in a process with one thread.
inline bool needs_lock() {
#if defined(__GLIBC__)
  return __libc_single_threaded == 0;
#else
  return true;
#endif
}
// Locks `stream` when needed; true when it did.
inline bool lock(std::FILE* stream) {
  if (!needs_lock()) return false;
  ::flockfile(stream);
  return true;
}
inline void unlock(std::FILE* stream) {
  ::funlockfile(stream);
}
inline int get(std::FILE* stream) {
  return ::getc_unlocked(stream);
}
inline int put(int ch, std::FILE* stream) {
  return ::putc_unlocked(ch, stream);
}
inline std::size_t write(const char* bytes, std::size_t length, std::FILE* stream) {
#if defined(__GLIBC__)
  return ::fwrite_unlocked(bytes, 1, length, stream);
#else
  return std::fwrite(bytes, 1, length, stream);
#endif
}
#if defined(__GLIBC__)
// The stream library's buffer pointers, which its own getc_unlocked and
// putc_unlocked read; this layer only reads them.
inline std::string_view buffered(std::FILE* stream) {
  return stream->_IO_read_ptr < stream->_IO_read_end
             ? std::string_view(
                   stream->_IO_read_ptr,
                   static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr))
             : std::string_view();
}
inline std::size_t room(std::FILE* stream) {
  return stream->_IO_write_ptr < stream->_IO_write_end
             ? static_cast<std::size_t>(stream->_IO_write_end - stream->_IO_write_ptr)
             : 0;
}
// Takes `n` of the bytes `buffered` gave, as `n` getc_unlocked calls would:
// each of them moves the same read pointer by one.
inline void skip(std::FILE* stream, std::size_t n) {
  stream->_IO_read_ptr += n;
}
// Puts `bytes` and `blanks` blanks, for which `room` has space, into the
// buffer, as as many putc_unlocked calls would: each of them stores at the
// same write pointer and moves it by one.
inline void fill(std::FILE* stream, std::string_view bytes, std::size_t blanks) {
  char* at = stream->_IO_write_ptr;
  const std::size_t n = bytes.size();
  const char* const from = bytes.data();
  if (n >= 4 && n <= 8) {
    // A name's usual lengths: two four-byte copies that overlap, or the
    // first, middle and last byte.
    std::memcpy(at, from, 4);
    std::memcpy(at + n - 4, from + n - 4, 4);
  } else if (n > 8) {
    std::memcpy(at, from, n);
  } else if (n > 0) {
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  at += n;
  for (; blanks > 0; --blanks) *at++ = ' ';
  stream->_IO_write_ptr = at;
}
#else
inline std::string_view buffered(std::FILE*) {
  return {};
}
inline std::size_t room(std::FILE*) {
  return 0;
}
inline void skip(std::FILE* stream, std::size_t n) {
  for (; n > 0; --n) static_cast<void>(get(stream));
}
inline void fill(std::FILE* stream, std::string_view bytes, std::size_t blanks) {
  for (const char c : bytes) put(static_cast<unsigned char>(c), stream);
  for (; blanks > 0; --blanks) put(' ', stream);
}
#endif
#endif

// `ch` as read from `stream`; EOF from a read error -> device_error at `read_failure`.
inline int checked_read(int ch, std::FILE* stream, errors::location read_failure) {
  if (ch == EOF && std::ferror(stream) != 0) errors::raise_at(errors::device_error, read_failure);
  return ch;
}
// Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
inline void push_back(int ch, std::FILE* stream, errors::location push_back_failure) {
  if (ch == EOF) return;
  if (std::ungetc(ch, stream) == EOF) errors::raise_at(errors::device_error, push_back_failure);
}
}  // namespace stream_calls

// The places the text streams' own primitives report a failed read or
// push-back at.
inline constexpr errors::location kStreamReadFailure{a_textio, 778};
inline constexpr errors::location kStreamPushBackFailure{a_textio, 1792};

// The stream of an open file, held while this lives (released on every path,
// a raise included). The lock is recursive: calls that lock the stream
// themselves (ungetc, ferror) still work inside.
class held_stream {
 public:
  explicit held_stream(file_type file) : held_stream(file->stream) {}
  explicit held_stream(std::FILE* stream) : stream_(stream), locked_(stream_calls::lock(stream)) {}
  ~held_stream() {
    if (locked_) stream_calls::unlock(stream_);
  }
  held_stream(const held_stream&) = delete;
  held_stream& operator=(const held_stream&) = delete;

  // The next byte 0 .. 255 or EOF; a read error -> device_error at `read_failure`.
  int getc(errors::location read_failure = kStreamReadFailure) const {
    return stream_calls::checked_read(stream_calls::get(stream_), stream_, read_failure);
  }
  // Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
  void ungetc(int ch, errors::location push_back_failure = kStreamPushBackFailure) const {
    stream_calls::push_back(ch, stream_, push_back_failure);
  }
  // The bytes ahead, left in the stream: those its buffer holds, or, when it
  // holds none, the next byte, read and pushed back (a failure of either
  // raises at its place). Empty only at the end of the input.
  std::string_view ahead(errors::location read_failure = kStreamReadFailure,
                         errors::location push_back_failure = kStreamPushBackFailure) const {
    const std::string_view bytes = stream_calls::buffered(stream_);
    if (!bytes.empty()) return bytes;
    return ahead_slowly(read_failure, push_back_failure);
  }
  // The next byte, left in the stream, as ahead finds it; EOF at the end.
  int peek(errors::location read_failure = kStreamReadFailure,
           errors::location push_back_failure = kStreamPushBackFailure) const {
    const std::string_view bytes = ahead(read_failure, push_back_failure);
    return bytes.empty() ? EOF : static_cast<unsigned char>(bytes[0]);
  }
  // Takes `n` bytes of those ahead, peek or buffered just gave: they are in
  // the buffer, so this neither reads nor fails.
  void take(std::size_t n = 1) const { stream_calls::skip(stream_, n); }
  // The bytes ahead that the stream's buffer holds, left there; empty when it
  // holds none or the platform gives no view of it. Neither reads nor fails.
  std::string_view buffered() const { return stream_calls::buffered(stream_); }
  // The bytes the stream's buffer takes without a write (0 where the
  // platform gives no view of it, or where every byte must reach the stream
  // library's own put: unbuffered and line-buffered streams).
  std::size_t room() const { return stream_calls::room(stream_); }

  // Writes one byte; false when the stream refused it.
  bool put(int ch) const { return stream_calls::put(ch, stream_) != EOF; }
  // Puts `bytes`, and `blanks` blanks after them, into the stream's buffer
  // byte by byte when it has the room for all of them, as a write call or
  // as many byte puts would put them there; false, with nothing written,
  // when it has not.
  bool buffer(std::string_view bytes, std::size_t blanks = 0) const {
    if (bytes.size() + blanks > stream_calls::room(stream_)) return false;
    stream_calls::fill(stream_, bytes, blanks);
    return true;
  }
  // Writes `bytes`, into the buffer when it has the room, else in one write
  // call; false when the stream refused them.
  bool write(std::string_view bytes) const {
    return buffer(bytes) ||
           stream_calls::write(bytes.data(), bytes.size(), stream_) == bytes.size();
  }

 private:
  [[gnu::noinline]] std::string_view ahead_slowly(errors::location read_failure,
                                                  errors::location push_back_failure) const {
    const int ch = getc(read_failure);
    if (ch == EOF) return {};
    ungetc(ch, push_back_failure);
    const std::string_view bytes = stream_calls::buffered(stream_);
    if (!bytes.empty()) return bytes;
    // No view of the buffer on this platform: the one byte pushed back.
    pushed_back_ = static_cast<char>(ch);
    return {&pushed_back_, 1};
  }

  std::FILE* stream_;
  bool locked_;
  mutable char pushed_back_ = 0;
};

// Writes `bytes` to `stream`, held for the write: the one write of a buffer,
// for the record's write, write_buf and a put of a string that no line length
// bounds. Inline, as a put of a name runs through it. Refused ->
// device_error "s-fileio:1083".
inline void write_bytes(std::FILE* stream, std::string_view bytes) {
  if (!held_stream(stream).write(bytes)) errors::raise_at(errors::device_error, {s_fileio, 1083});
}

}  // namespace text_streams
