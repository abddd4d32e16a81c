// The input primitives for callers that do not hold the stream: each call
// holds it for itself. No check, no counter moves.
#include <cstdio>

#include "text_streams/held_stream.h"
#include "text_streams/text_io.h"

namespace text_streams {

int getc(file_type file, errors::location read_failure) {
  return stream_calls::checked_read([](std::FILE* stream) { return std::fgetc(stream); },
                                    file->stream, read_failure);
}

int nextc(file_type file, errors::location read_failure, errors::location push_back_failure) {
  // Held across the look, so that no other reader of the stream comes between.
  return held_stream(file).peek(read_failure, push_back_failure);
}

void ungetc(int ch, file_type file, errors::location push_back_failure) {
  stream_calls::push_back(ch, file->stream, push_back_failure);
}

int getc(file_type file) {
  return getc(file, stream_read_failure);
}

int nextc(file_type file) {
  return nextc(file, {a_textio, 962}, {a_textio, 967});
}

void ungetc(int ch, file_type file) {
  ungetc(ch, file, stream_push_back_failure);
}

}  // namespace text_streams
