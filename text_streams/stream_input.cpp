// The input primitives: the one place that calls the stream library to read
// a byte or push one back. No check, no counter moves.
#include <cstdio>

#include "text_streams/location.h"
#include "text_streams/text_io.h"

namespace text_streams {

int getc(file_type file, location read_failure) {
  const int ch = std::fgetc(file->stream);
  if (ch == EOF && std::ferror(file->stream) != 0) raise_at(errors::device_error, read_failure);
  return ch;
}

int nextc(file_type file, location read_failure, location push_back_failure) {
  const int ch = std::fgetc(file->stream);
  if (ch == EOF) {
    if (std::ferror(file->stream) != 0) raise_at(errors::device_error, read_failure);
    return EOF;
  }
  if (std::ungetc(ch, file->stream) == EOF) raise_at(errors::device_error, push_back_failure);
  return ch;
}

void ungetc(int ch, file_type file, location push_back_failure) {
  if (ch == EOF) return;
  if (std::ungetc(ch, file->stream) == EOF) raise_at(errors::device_error, push_back_failure);
}

int getc(file_type file) {
  return getc(file, {unit::a_textio, 778});
}

int nextc(file_type file) {
  return nextc(file, {unit::a_textio, 962}, {unit::a_textio, 967});
}

void ungetc(int ch, file_type file) {
  ungetc(ch, file, {unit::a_textio, 1792});
}

}  // namespace text_streams
