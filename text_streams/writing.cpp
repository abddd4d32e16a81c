// Writing text files: characters, strings, line and page marks, flushing.
//
// A counter moves only after its character went out; a counter that would
// overflow is found before anything is written.
#include <cstdio>

#include "errors/errors.h"
#include "text_streams/internal/files.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

using text_streams_internal::counter;
using text_streams_internal::incremented;
using text_streams_internal::raise_counter_overflow;

constexpr const char* kTextIoUnit = "a-textio";
constexpr const char* kFileIoUnit = "s-fileio";

// put of one character; `failure_line` locates a failed fputc.
void put_character(file_type file, char item, int failure_line) {
  check_write_status(file);
  if (file->line_length != 0 && file->col > file->line_length) new_line(file, 1);
  const count next_col = incremented(file->col, counter::col);
  if (std::fputc(static_cast<unsigned char>(item), file->stream) == EOF) {
    errors::raise_with_location_and_msg(errors::device_error, kTextIoUnit, failure_line);
  }
  file->col = next_col;
}

// Writes a line mark and counts it.
void put_line_mark(file_type file) {
  const count next_line = incremented(file->line, counter::line);
  putc(LM, file);
  file->line = next_line;
  file->col = 1;
}

// Writes a page mark and counts it.
void put_page_mark(file_type file) {
  const count next_page = incremented(file->page, counter::page);
  putc(PM, file);
  file->page = next_page;
  file->line = 1;
  file->col = 1;
}

}  // namespace

void putc(int ch, file_type file) {
  if (std::fputc(ch, file->stream) == EOF) {
    errors::raise_with_location_and_msg(errors::device_error, kTextIoUnit, 1194);
  }
}

void write_buf(file_type file, const void* address, std::size_t length) {
  if (std::fwrite(address, length, 1, file->stream) != 1 && length != 0) {
    errors::raise_with_location_and_msg(errors::device_error, kFileIoUnit, 1083);
  }
}

void put(file_type file, char item) {
  put_character(file, item, 1052);
}
void put(char item) {
  put_character(current_output(), item, 1069);
}

void put(file_type file, std::string_view item) {
  check_write_status(file);
  if (item.empty()) return;
  if (file->line_length == 0) {
    // One write of the whole string.
    if (item.size() > static_cast<std::size_t>(INT32_MAX - file->col)) {
      raise_counter_overflow(counter::col);
    }
    write_buf(file, item.data(), item.size());
    file->col += static_cast<count>(item.size());
  } else {
    for (char c : item) put_character(file, c, 1052);
  }
}

void put(std::string_view item) {
  put(current_output(), item);
}

void new_line(file_type file, positive_count spacing) {
  if (spacing < 1) errors::rcheck<4>(kTextIoUnit, 901);
  check_write_status(file);
  for (positive_count left = spacing; left > 0; --left) {
    put_line_mark(file);
    if (file->page_length != 0 && file->line > file->page_length) put_page_mark(file);
  }
}

void new_line(positive_count spacing) {
  new_line(current_output(), spacing);
}

void new_page(file_type file) {
  check_write_status(file);
  // An unfinished last line is ended first; an empty page still holds one LM.
  if (file->col != 1 || file->line == 1) put_line_mark(file);
  put_page_mark(file);
}

void new_page() {
  new_page(current_output());
}

void terminate_line(file_type file) {
  check_file_open(file);
  if (file->mode == file_mode::in_file) return;
  if (file->col != 1) {
    new_line(file, 1);
  } else if (file != standard_error() && file != standard_output() && file->line == 1 &&
             file->page == 1 && file->mode == file_mode::out_file) {
    // An output file in which nothing was written still holds one line.
    new_line(file, 1);
  }
}

void flush(file_type file) {
  check_write_status(file);
  if (std::fflush(file->stream) != 0) {
    errors::raise_with_location_and_msg(errors::device_error, kFileIoUnit, 394);
  }
}

void flush() {
  flush(current_output());
}

}  // namespace text_streams
