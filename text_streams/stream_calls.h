// The stream library's calls that a held stream (held_stream.h) makes, for
// each platform: the stream's lock, the byte calls that skip it, and the view
// of the stream's buffer where the platform gives one. The platform's choice
// of calls is made here and nowhere else.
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

namespace text_streams {

namespace stream_calls {
// Each platform gives:
//   lock, unlock  the stream's lock for a hold; lock tells whether it took it
//   get, put      one byte, inside the hold
//   write         a block of bytes in one call, inside the hold
//   buffered      the bytes ahead that the stream's buffer holds (none where
//                 the platform gives no view of it)
//   room          the bytes the stream's buffer takes without a write (0
//                 where there is no view)
//   skip          takes `n` bytes that are known to be there
//   fill          puts bytes and blanks the buffer has room for

#if defined(_WIN32)
// ---- Windows ----------------------------------------------------------------
// Plain calls, each of which takes the stream's lock itself, inside the
// hold: the lock is recursive. No view of the buffer.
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

#elif defined(__GLIBC__)
// ---- glibc ------------------------------------------------------------------
// The POSIX calls below, no lock in a process that the C library says has one
// thread, the unlocked block write, and the stream's buffer pointers.
inline bool needs_lock() {
  return __libc_single_threaded == 0;
}
inline std::size_t write(const char* bytes, std::size_t length, std::FILE* stream) {
  return ::fwrite_unlocked(bytes, 1, length, stream);
}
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
// ---- Other POSIX systems ----------------------------------------------------
// The POSIX calls below, the lock always taken, and no view of the buffer.
inline bool needs_lock() {
  return true;
}
inline std::size_t write(const char* bytes, std::size_t length, std::FILE* stream) {
  return std::fwrite(bytes, 1, length, stream);
}
#endif

#if !defined(_WIN32)
// ---- POSIX (glibc and others): flockfile and the unlocked byte calls --------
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
#endif

#if !defined(__GLIBC__)
// ---- No view of the buffer (Windows, other POSIX systems) -------------------
// Every byte goes through get and put.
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

}  // namespace text_streams
