// Writing text files: characters, strings, line and page marks, flushing.
//
// A counter moves only after its character went out; a counter that would
// pass its limit is found before anything is written. Each call holds the
// stream while it writes (held_stream.h).
#include <cstdint>
#include <cstdio>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/counters.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

using counting::after_page_ending_line_mark;
using counting::after_written_character;
using counting::after_written_characters;
using counting::after_written_line_mark;
using counting::after_written_page_mark;
using counting::move_to;
using counting::place;
using counting::place_of;

// put of one character; `failure_line` locates a failed fputc.
void put_character(file_type file, char item, int failure_line) {
  check_write_status(file);
  if (file->line_length != 0 && file->col > line_bound(file)) new_line(file, 1);
  const place after = after_written_character(place_of(*file));
  if (!held_stream(file).put(static_cast<unsigned char>(item))) {
    errors::raise_at(errors::device_error, {a_textio, failure_line});
  }
  move_to(*file, after);
}

// A line or page mark; a refused one -> device_error "a-textio:1194", as putc.
void put_mark(int mark, file_type file) {
  if (!held_stream(file).put(mark)) errors::raise_at(errors::device_error, {a_textio, 1194});
}

// Ends the page: a line mark first when `with_line_mark`, then the page mark.
// The new page is counted before anything is written, so a page counter at
// its limit raises with nothing written.
void put_page_end(file_type file, bool with_line_mark) {
  const place at = place_of(*file);
  const place after = after_written_page_mark(at);
  if (with_line_mark) {
    put_mark(LM, file);
    move_to(*file, after_page_ending_line_mark(at));
  }
  put_mark(PM, file);
  move_to(*file, after);
}

// One line of new_line: a line mark, and the page mark after it when a
// bounded page is full.
void put_line_end(file_type file) {
  if (file->page_length != 0 && file->line >= file->page_length) {
    put_page_end(file, true);
    return;
  }
  const place after = after_written_line_mark(place_of(*file));
  put_mark(LM, file);
  move_to(*file, after);
}

// A string that fits on the current line of a bounded file, put into the
// stream's buffer when it has the room; false, with nothing written, when
// either is not so. Byte by byte into the buffer, nothing can fail, and the
// bytes are the ones the character puts would write.
bool put_on_line(file_type file, std::string_view item) {
  const std::int64_t left = std::int64_t{line_bound(file)} - file->col + 1;
  if (left < 0 || item.size() > static_cast<std::uint64_t>(left)) return false;
  const place after = after_written_characters(place_of(*file), item.size());
  if (!held_stream(file).buffer(item)) return false;
  move_to(*file, after);
  return true;
}

// One line mark of new_line that ends no page, put into the stream's buffer
// when it has the room, as put_mark would; false, with nothing written, when
// the mark ends a page, its line cannot be counted or the buffer is full.
bool put_line_mark_in_buffer(file_type file) {
  if (file->page_length != 0 && file->line >= file->page_length) return false;
  if (file->line == counting::count_limit) return false;
  if (!held_stream(file).buffer("\n")) return false;
  move_to(*file, {file->page, file->line + 1, 1});
  return true;
}

// new_line's marks one at a time, away from its common case.
[[gnu::noinline]] void put_line_ends(file_type file, positive_count spacing) {
  for (positive_count left = spacing; left > 0; --left) put_line_end(file);
}

}  // namespace

void putc(int ch, file_type file) {
  put_mark(ch, file);
}

void write_buf(file_type file, const void* address, std::size_t length) {
  file->file_control_block::write(address, length);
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
    const place after = after_written_characters(place_of(*file), item.size());
    write_bytes(file->stream, item);
    move_to(*file, after);
  } else if (!put_on_line(file, item)) {
    for (char c : item) put_character(file, c, 1052);
  }
}

void put(std::string_view item) {
  put(current_output(), item);
}

void new_line(file_type file, positive_count spacing) {
  if (spacing < 1) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 901});
  check_write_status(file);
  if (spacing == 1 && put_line_mark_in_buffer(file)) return;
  put_line_ends(file, spacing);
}

void new_line(positive_count spacing) {
  new_line(current_output(), spacing);
}

void new_page(file_type file) {
  check_write_status(file);
  // An unfinished last line is ended first; an empty page still holds one LM.
  put_page_end(file, file->col != 1 || file->line == 1);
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
  if (!flush_stream(file->stream)) errors::raise_at(errors::device_error, {s_fileio, 394});
}

void flush() {
  flush(current_output());
}

}  // namespace text_streams

namespace text_streams::counting {

void raise_counter_overflow(counter which) {
  const int line = which == counter::col ? 2201 : which == counter::line ? 2202 : 2203;
  errors::raise_check_at(errors::check::overflow, {text_streams::a_textio, line});
}

}  // namespace text_streams::counting
