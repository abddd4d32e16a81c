// A text file's stream held for the span of one operation, inside which the
// byte calls skip the lock the stream library takes on each call.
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
// would have put them. The calls themselves, each platform's, are
// stream_calls.h's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/stream_calls.h"
#include "text_streams/text_file.h"

namespace text_streams {

// The places the text streams' own primitives report a failed read or
// push-back at.
inline constexpr errors::location stream_read_failure{a_textio, 778};
inline constexpr errors::location stream_push_back_failure{a_textio, 1792};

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

  // The next byte 0 .. 255 or EOF; a read error -> device_error at
  // `read_failure`. Once the hold took a byte, a read that finds no data on a
  // non-blocking stream waits for it, so that no operation stops half done.
  int getc(errors::location read_failure = stream_read_failure) const {
    const int ch = stream_calls::checked_read(stream_calls::get, stream_, read_failure, took_);
    took_ = true;
    return ch;
  }
  // Pushes `ch` back (EOF is ignored); refused -> device_error at `push_back_failure`.
  void ungetc(int ch, errors::location push_back_failure = stream_push_back_failure) const {
    stream_calls::push_back(ch, stream_, push_back_failure);
  }
  // The bytes ahead, left in the stream: those its buffer holds, or, when it
  // holds none, the next byte, read and pushed back (a failure of either
  // raises at its place). Empty only at the end of the input.
  std::string_view ahead(errors::location read_failure = stream_read_failure,
                         errors::location push_back_failure = stream_push_back_failure) const {
    const std::string_view bytes = stream_calls::buffered(stream_);
    if (!bytes.empty()) return bytes;
    return ahead_slowly(read_failure, push_back_failure);
  }
  // The next byte, left in the stream, as ahead finds it; EOF at the end.
  int peek(errors::location read_failure = stream_read_failure,
           errors::location push_back_failure = stream_push_back_failure) const {
    const std::string_view bytes = ahead(read_failure, push_back_failure);
    return bytes.empty() ? EOF : static_cast<unsigned char>(bytes[0]);
  }
  // Takes `n` bytes of those ahead, peek or buffered just gave: they are in
  // the buffer, so this neither reads nor fails.
  void take(std::size_t n = 1) const {
    stream_calls::skip(stream_, n);
    took_ = true;
  }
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
  // Writes out the output the stream's buffer holds; false when the stream
  // refused it.
  bool flush() const { return stream_calls::flush(stream_); }

 private:
  [[gnu::noinline]] std::string_view ahead_slowly(errors::location read_failure,
                                                  errors::location push_back_failure) const {
    const int ch = stream_calls::checked_read(stream_calls::get, stream_, read_failure, took_);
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
  mutable bool took_ = false;  // a byte was taken in this hold
};

// Writes `bytes` to `stream`, held for the write: the one write of a buffer,
// for the record's write, write_buf and a put of a string that no line length
// bounds. Inline, as a put of a name runs through it. Refused ->
// device_error "s-fileio:1083".
inline void write_bytes(std::FILE* stream, std::string_view bytes) {
  if (!held_stream(stream).write(bytes)) errors::raise_at(errors::device_error, {s_fileio, 1083});
}

// Writes out the output `stream` holds, held for it, carried on where a
// signal interrupted it; false when the stream refused it.
inline bool flush_stream(std::FILE* stream) {
  return held_stream(stream).flush();
}

// Closes `stream`, its output written out first as flush_stream writes it;
// false when that or the close failed. A close that a signal interrupted
// released the descriptor all the same, and is no failure.
bool close_stream(std::FILE* stream);

}  // namespace text_streams
