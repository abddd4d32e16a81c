// The stream library's calls that a held stream (held_stream.h) makes, for
// each platform: the stream's lock, the byte calls that skip it, the view of
// the stream's buffer where the platform gives one, and the reads, writes
// and flushes made again where a signal interrupted them. The platform's
// choice of calls is made here and nowhere else.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <sys/single_threaded.h>
#endif

#include "errors/errors.h"
#include "errors/location.h"

namespace text_streams {

namespace stream_calls {
// Each platform gives:
//   lock, unlock  the stream's lock for a hold; lock tells whether it took it
//   get           one byte, inside the hold
//   put, write    one byte, a block of bytes, inside the hold; an interrupted
//                 call is carried on where it stopped
//   flush         the buffered output written out, inside the hold, likewise
//   buffered      the bytes ahead that the stream's buffer holds (none where
//                 the platform gives no view of it)
//   room          the bytes the stream's buffer takes without a write (0
//                 where there is no view)
//   skip          takes `n` bytes that are known to be there
//   fill          puts bytes and blanks the buffer has room for

// True when the call that just failed on `stream` was interrupted by a
// signal before it moved a byte. The stream's error indicator is then
// cleared, so that the call can be made again where it stopped.
inline bool interrupted(std::FILE* stream) {
  if (errno != EINTR || std::ferror(stream) == 0) return false;
  std::clearerr(stream);
  return true;
}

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
inline int library_put(int ch, std::FILE* stream) {
  return std::fputc(ch, stream);
}
inline std::size_t library_write(const char* bytes, std::size_t length, std::FILE* stream) {
  return std::fwrite(bytes, 1, length, stream);
}

#else
// ---- POSIX: flockfile and the unlocked byte calls ---------------------------
#if defined(__GLIBC__)
// No lock in a process that the C library says has one thread.
inline bool needs_lock() {
  return __libc_single_threaded == 0;
}
inline std::size_t library_write(const char* bytes, std::size_t length, std::FILE* stream) {
  return ::fwrite_unlocked(bytes, 1, length, stream);
}
#else
inline bool needs_lock() {
  return true;
}
inline std::size_t library_write(const char* bytes, std::size_t length, std::FILE* stream) {
  return std::fwrite(bytes, 1, length, stream);
}
#endif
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
inline int library_put(int ch, std::FILE* stream) {
  return ::putc_unlocked(ch, stream);
}
#endif

// ---- The library's own writes, made again where interrupted -----------------
// Exact where nothing else waits in the stream's buffer: an interrupted call
// then wrote nothing of the byte, or returned the count of the block it did
// write.

// One byte; EOF when the stream refused it.
inline int put_through_library(int ch, std::FILE* stream) {
  for (;;) {
    const int put = library_put(ch, stream);
    if (put != EOF || !interrupted(stream)) return put;
  }
}
// `length` bytes; the count written, short when the stream refused the rest.
inline std::size_t write_through_library(const char* bytes, std::size_t length, std::FILE* stream) {
  std::size_t written = 0;
  for (;;) {
    written += library_write(bytes + written, length - written, stream);
    if (written == length || !interrupted(stream)) return written;
  }
}
// The buffered output written out; false when the stream refused it.
inline bool flush_through_library(std::FILE* stream) {
  for (;;) {
    if (std::fflush(stream) == 0) return true;
    if (!interrupted(stream)) return false;
  }
}

#if defined(__GLIBC__)
// ---- glibc: the view of the buffer, and the writes this layer makes ---------
// The stream's buffer pointers are those the library's own getc_unlocked and
// putc_unlocked read and move; this layer moves them as those calls would.
//
// A write the system interrupts must not lose bytes. The library's own flush
// gives up at an interrupted write(2) and drops what its buffer held, so the
// output of a buffered stream over a descriptor is written out here instead
// (drain), resumed after each interruption. Its unbuffered streams, and those
// over no descriptor, keep the library's own writes, whose counts are exact.

// The bits of the stream's flags word that this layer reads. Their values
// are fixed by the library's binary interface: its own macros, compiled into
// programs, read the same word.
namespace stream_flags {
inline constexpr int unbuffered = 0x0002;
inline constexpr int line_buffered = 0x0200;
inline constexpr int writing = 0x0800;  // the buffer holds output
}  // namespace stream_flags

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

// Whether this layer writes out the buffer of `stream`: a buffered stream
// over a descriptor whose buffer holds output and no input read ahead.
inline bool drains_itself(const std::FILE* stream) {
  return stream->_fileno >= 0 &&
         (stream->_flags & (stream_flags::writing | stream_flags::unbuffered)) ==
             stream_flags::writing &&
         stream->_IO_buf_base != nullptr && stream->_IO_write_base == stream->_IO_read_end;
}
// Whether a first byte put through the library sets `stream` up for
// writing: a buffered stream over a descriptor whose buffer holds no output
// yet. That put then writes nothing, or that byte alone.
inline bool first_put_sets_up(const std::FILE* stream) {
  return stream->_fileno >= 0 &&
         (stream->_flags & (stream_flags::writing | stream_flags::unbuffered)) == 0;
}

// Writes `length` bytes at `bytes` to the descriptor of `stream`, resumed
// after each interruption; false, with the stream's error indicator set, on
// a failure.
inline bool write_to_descriptor(std::FILE* stream, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(stream->_fileno, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      stream->_flags |= _IO_ERR_SEEN;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes out the output in the buffer of `stream` (drains_itself holds) and
// leaves the buffer empty, its pointers as the library's own flush leaves
// them; false on a failure, whose bytes are dropped as that flush drops them.
inline bool drain(std::FILE* stream) {
  const char* const from = stream->_IO_write_base;
  const auto length = static_cast<std::size_t>(stream->_IO_write_ptr - from);
  if (length == 0) return true;
  const bool written = write_to_descriptor(stream, from, length);
  stream->_offset = -1;  // the library's cached position: unknown, asked again
  char* const base = stream->_IO_buf_base;
  stream->_IO_read_base = stream->_IO_read_ptr = stream->_IO_read_end = base;
  stream->_IO_write_base = stream->_IO_write_ptr = base;
  stream->_IO_write_end =
      (stream->_flags & stream_flags::line_buffered) != 0 ? base : stream->_IO_buf_end;
  return written;
}

// Copies `bytes` into the buffer of `stream`, whose room past the write
// pointer takes them.
inline void copy_into_buffer(std::FILE* stream, std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(stream->_IO_write_ptr, bytes.data(), bytes.size());
  stream->_IO_write_ptr += bytes.size();
}

// write where this layer drains the stream: `bytes` go into the buffer, once
// it is drained where they do not fit; those the whole buffer cannot take go
// to the descriptor after it. A line-buffered stream is drained after the
// last line mark, as the library's own would be.
inline bool write_drained(std::FILE* stream, std::string_view bytes) {
  const auto fits = [&] {
    return bytes.size() <= static_cast<std::size_t>(stream->_IO_buf_end - stream->_IO_write_ptr);
  };
  if (!fits() && !drain(stream)) return false;
  if (!fits()) return write_to_descriptor(stream, bytes.data(), bytes.size());
  if ((stream->_flags & stream_flags::line_buffered) == 0) {
    copy_into_buffer(stream, bytes);
    return true;
  }
  const std::size_t lines = bytes.rfind('\n') + 1;  // 0 when there is no line mark
  copy_into_buffer(stream, bytes.substr(0, lines));
  if (lines > 0 && !drain(stream)) return false;
  copy_into_buffer(stream, bytes.substr(lines));
  return true;
}

// `length` bytes; the count written, short when the stream refused the rest.
[[gnu::noinline]] inline std::size_t write(const char* bytes, std::size_t length,
                                           std::FILE* stream) {
  if (length == 0) return 0;
  std::size_t written = 0;
  if (first_put_sets_up(stream)) {
    if (put_through_library(static_cast<unsigned char>(bytes[0]), stream) == EOF) return 0;
    written = 1;
  }
  if (!drains_itself(stream)) {
    return written + write_through_library(bytes + written, length - written, stream);
  }
  return write_drained(stream, {bytes + written, length - written}) ? length : written;
}
// put where the buffer has no room: through the library, or drained here.
[[gnu::noinline]] inline int put_slowly(int ch, std::FILE* stream) {
  if (!drains_itself(stream)) return put_through_library(ch, stream);
  const char byte = static_cast<char>(ch);
  return write_drained(stream, {&byte, 1}) ? static_cast<unsigned char>(byte) : EOF;
}
// One byte, into the buffer where it has room; EOF when the stream refused it.
inline int put(int ch, std::FILE* stream) {
  if (stream->_IO_write_ptr < stream->_IO_write_end) {
    *stream->_IO_write_ptr++ = static_cast<char>(ch);  // as putc_unlocked stores it
    return static_cast<unsigned char>(ch);
  }
  return put_slowly(ch, stream);
}
// The buffered output written out; false when the stream refused it.
inline bool flush(std::FILE* stream) {
  if (drains_itself(stream) && !drain(stream)) return false;
  return flush_through_library(stream);
}

#else
// ---- No view of the buffer (Windows, other POSIX systems) -------------------
// Every byte goes through the library's calls.
inline std::string_view buffered(std::FILE*) {
  return {};
}
inline std::size_t room(std::FILE*) {
  return 0;
}
inline void skip(std::FILE* stream, std::size_t n) {
  for (; n > 0; --n) static_cast<void>(get(stream));
}
inline int put(int ch, std::FILE* stream) {
  return put_through_library(ch, stream);
}
inline std::size_t write(const char* bytes, std::size_t length, std::FILE* stream) {
  return write_through_library(bytes, length, stream);
}
inline void fill(std::FILE* stream, std::string_view bytes, std::size_t blanks) {
  for (const char c : bytes) put(static_cast<unsigned char>(c), stream);
  for (; blanks > 0; --blanks) put(' ', stream);
}
inline bool flush(std::FILE* stream) {
  return flush_through_library(stream);
}
#endif

// ---- Reading ----------------------------------------------------------------

// A call that reads one byte of a stream: 0 .. 255, or EOF.
using read_call = int (*)(std::FILE*);

// Whether the read that just failed on `stream` found no data on a
// non-blocking descriptor; if so, waits until the descriptor has some (or
// its end) and clears the stream's error indicator, so that the read can be
// made again.
inline bool waited_for_data(std::FILE* stream) {
#if defined(_WIN32)
  static_cast<void>(stream);
  return false;
#else
  if ((errno != EAGAIN && errno != EWOULDBLOCK) || std::ferror(stream) == 0) return false;
  pollfd descriptor{::fileno(stream), POLLIN, 0};
  if (descriptor.fd < 0) return false;
  while (::poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
  }
  std::clearerr(stream);
  return true;
#endif
}

// What `read` gave EOF for: the end (EOF), an interruption, after which the
// read is made again, or a failure. When `finishing` (an operation that
// already took bytes of its item), a read that finds no data waits for it.
// A failure clears the stream's error indicator, so that the next read tries
// the stream again (a non-blocking one may have data by then), and raises
// device_error at `read_failure`.
[[gnu::noinline]] inline int read_after_eof(read_call read, std::FILE* stream,
                                            errors::location read_failure, bool finishing) {
  while (std::ferror(stream) != 0) {
    if (!interrupted(stream) && !(finishing && waited_for_data(stream))) {
      std::clearerr(stream);
      errors::raise_at(errors::device_error, read_failure);
    }
    const int ch = read(stream);
    if (ch != EOF) return ch;
  }
  return EOF;
}
// The next byte of `stream` by `read`, EOF at the end; an interrupted read
// is made again; a read error -> device_error at `read_failure`.
inline int checked_read(read_call read, std::FILE* stream, errors::location read_failure,
                        bool finishing = false) {
  const int ch = read(stream);
  return ch != EOF ? ch : read_after_eof(read, stream, read_failure, finishing);
}
// Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
inline void push_back(int ch, std::FILE* stream, errors::location push_back_failure) {
  if (ch == EOF) return;
  if (std::ungetc(ch, stream) == EOF) errors::raise_at(errors::device_error, push_back_failure);
}
}  // namespace stream_calls

}  // namespace text_streams
