// Reading and writing text files character by character, with the counters
// kept across line and page marks; closing, and the file clean-up.
//
// The forms without a file argument work on current_in (reading) or
// current_out (writing). Reading operations check the file with
// check_read_status (after the range test of skip_line's spacing), set_col and
// set_line with check_file_open after their range test, writing operations
// with check_write_status; getc, nextc, ungetc, putc and write_buf check
// nothing. No read or write allocates memory.
//
// The calls a program makes come first. The part marked "Internal" at the end
// is for the field readers and writers of the layers above (enum_io's names):
// the primitives that report at their caller's places, the reads and writes
// of a stream that the caller holds, and the start-up's registration of the
// file clean-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/location.h"
#include "text_streams/counters.h"
#include "text_streams/held_stream.h"
#include "text_streams/text_file.h"

namespace text_streams {

// ---- Reading ----------------------------------------------------------------

// The input primitives for callers that do not hold the stream (those that
// hold it read through held_stream.h). No check, no counter moves.
// getc: the next byte 0..255 or EOF_char; read error -> device_error "a-textio:778".
// nextc: the same, left in the stream; read error -> "a-textio:962", refused
//   push-back -> "a-textio:967".
// ungetc: EOF_char is ignored; refused push-back -> device_error "a-textio:1792".
int getc(file_type file);
int nextc(file_type file);
void ungetc(int ch, file_type file);

// The next character that is not a line mark (nor, on a regular file, a page
// mark); end of input -> end_error "a-textio:409".
char get(file_type file);
char get();

// The next character without consuming it; (character 0, true) at a line
// mark, at the end of the file and, on a regular file, at a page mark.
struct look_ahead_result {
  char item;
  bool end_of_line;
};
look_ahead_result look_ahead(file_type file);
look_ahead_result look_ahead();

// end_of_page is false on a file that is not regular. end_of_page and
// end_of_file may consume a line mark (and end_of_file a page mark after it),
// which before_lm / before_lm_pm record for the counting operations.
bool end_of_line(file_type file);
bool end_of_page(file_type file);
bool end_of_file(file_type file);
bool end_of_line();
bool end_of_page();
bool end_of_file();

// skip_line: spacing < 1 -> constraint_error "a-textio:1572 explicit raise";
// end of file where a line should start -> end_error "a-textio:1596". A file
// that is not regular is never read past the line mark.
// skip_page: end of file at once -> end_error "a-textio:1683".
void skip_line(file_type file, positive_count spacing = 1);
void skip_line(positive_count spacing = 1);
void skip_page(file_type file);
void skip_page();

// ---- Writing ----------------------------------------------------------------

// A character or string, uninterpreted; a bounded line length breaks lines.
// fputc failure -> device_error "a-textio:1052" ("a-textio:1069" in the form
// without a file).
void put(file_type file, char item);
void put(char item);
void put(file_type file, std::string_view item);
void put(std::string_view item);

// spacing < 1 -> constraint_error "a-textio:901 explicit raise".
void new_line(file_type file, positive_count spacing = 1);
void new_line(positive_count spacing = 1);
void new_page(file_type file);
void new_page();

// On an input file these skip forward (reading); on an output file they write
// blanks, line marks or a page mark. to < 1 -> constraint_error
// "a-textio:1339 explicit raise" (col) / "a-textio:1466 explicit raise"
// (line). Input: end of file before the column -> end_error "a-textio:1394".
// Output: to beyond the line or page length -> layout_error "a-textio:1352" /
// "a-textio:1477".
void set_col(file_type file, positive_count to);
void set_line(file_type file, positive_count to);
void set_col(positive_count to);
void set_line(positive_count to);

void flush(file_type file);  // fflush failure -> device_error "s-fileio:394"
void flush();

// Low level: one byte / one buffer, no counter moves.
void putc(int ch, file_type file);                                        // "a-textio:1194"
void write_buf(file_type file, const void* address, std::size_t length);  // "s-fileio:1083"

// Ends an unfinished last line of an output file (see close); an out_file in
// which nothing was written, other than standard output and error, gets one
// line mark. Nothing on an input file.
void terminate_line(file_type file);

// ---- Closing ----------------------------------------------------------------

// Closes `file` and sets it to null; a standard file keeps its stream and
// record. fclose failure -> device_error "s-fileio:272" after the file left
// the chain, with the handle null as well. A failure to terminate the last
// line leaves the file open. `file` may be a file's own self field (as
// current_output_ref() gives): it is set to null before the record goes.
// A standard file closed a second time, through another copy of its handle,
// leaves the chain as it is: only a file still in the chain is taken out of
// it (taking out a file that is not there would cut the chain at its head).
void close(file_type& file);

// ---- Internal: for the field readers and writers of the layers above -----

// The same primitives reporting their device_error at the caller's places,
// for field readers above the text streams that have places of their own.
int getc(file_type file, errors::location read_failure);
int nextc(file_type file, errors::location read_failure, errors::location push_back_failure);
void ungetc(int ch, file_type file, errors::location push_back_failure);

// Column steps for readers that take characters through getc and ungetc:
// count_column adds 1 to col for a character taken; uncount_column takes
// back the 1 that get added for a character then pushed back. Both follow
// the reading rule at the limit: col stays at 2**31 - 1 once there.
inline void count_column(file_type file) {
  counting::count_character(*file);
}
// count_columns adds `n` for as many characters taken at once.
inline void count_columns(file_type file, std::size_t n) {
  counting::count_characters(*file, n);
}
inline void uncount_column(file_type file) {
  counting::uncount_character(*file);
}
constexpr int eof_char() {
  return EOF_char;
}

// get for a reader that checked `file` (check_read_status) and holds its
// stream; inline, as field readers call it for every character they skip.
inline char get(file_type file, const held_stream& stream) {
  if (file->before_lm) counting::count_pending_marks(*file);
  for (;;) {
    const int ch = stream.getc();
    if (ch == EOF) errors::raise_at(errors::end_error, {a_textio, 409});
    if (ch == LM) {
      counting::count_line_mark(*file);
    } else if (counting::is_page_mark(*file, ch)) {
      counting::count_page_mark(*file);
    } else {
      counting::count_character(*file);
      return static_cast<char>(ch);
    }
  }
}

// For a field reader that checked `file` and holds its stream: takes and
// counts the line marks, the page marks (regular files) and the characters
// for which `skipped` is true, and gives the first other character, left in
// the stream, with col at its column; end of input -> end_error
// "a-textio:409" (all of it consumed). A refused push-back raises at
// `push_back_failure`. Each character is looked at once.
template <typename Skipped>
inline int next_kept(file_type file, const held_stream& stream, Skipped skipped,
                     errors::location push_back_failure) {
  if (file->before_lm) counting::count_pending_marks(*file);
  for (;;) {
    const std::string_view bytes = stream.ahead(stream_read_failure, push_back_failure);
    if (bytes.empty()) errors::raise_at(errors::end_error, {a_textio, 409});
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      const int ch = static_cast<unsigned char>(bytes[k]);
      if (ch == LM) {
        counting::count_line_mark(*file);
      } else if (counting::is_page_mark(*file, ch)) {
        counting::count_page_mark(*file);
      } else if (skipped(ch)) {
        counting::count_character(*file);
      } else {
        stream.take(k);
        return ch;
      }
    }
    stream.take(bytes.size());
  }
}

// next_kept's skip done within the bytes the stream's buffer holds, with
// nothing taken and no counter moved, for a field reader that reads the rest
// of its field in the same bytes and then takes them and moves the counters
// once (counting::after_read_line_marks, then after_read_characters).
// `skipped` must be false for the line and page marks. `found` is false
// when the buffer ends first, or holds nothing, or when a
// page mark or a line mark left by a look-ahead is to be counted: the reader
// then goes next_kept's way, byte by byte.
struct buffered_skip {
  bool found;
  std::string_view bytes;  // the buffer's bytes ahead
  std::size_t kept;        // the index in bytes of the first kept character
  std::size_t lines;       // the line marks skipped
  std::size_t columns;     // the characters skipped after the last of them
};
template <typename Skipped>
inline buffered_skip skip_in_buffer(file_type file, const held_stream& stream, Skipped skipped) {
  if (file->before_lm) return {};
  const std::string_view bytes = stream.buffered();
  std::size_t lines = 0;
  std::size_t line_start = 0;  // the index after the last line mark
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const int ch = static_cast<unsigned char>(bytes[k]);
    if (skipped(ch)) continue;  // the commonest first: `skipped` takes no mark
    if (ch == LM) {
      ++lines;
      line_start = k + 1;
    } else if (counting::is_page_mark(*file, ch)) {
      return {};
    } else {
      return {true, bytes, k, lines, k - line_start};
    }
  }
  return {};
}

// The last column a line of `file` holds when its line_length bounds it:
// line_length, or one less at the counter's limit, where the column after
// the line's last character must still be counted. Writers break lines at
// it and field writers check that a field fits against it.
inline count line_bound(file_type file) {
  return file->line_length < counting::count_limit ? file->line_length : counting::count_limit - 1;
}

// For a field writer, on a file that passed check_write_status: puts
// `item` and `blanks` blanks after it in one copy into the stream's buffer,
// and moves col once, when the field fits the rest of a bounded line (any
// line when none bounds it), its columns can all be counted and the buffer
// has the room; the bytes, the counters and the flushes are those of the
// string put and the character puts. False, with nothing written and
// nothing raised, when any of these is not so.
inline bool put_field_in_buffer(file_type file, std::string_view item, std::size_t blanks) {
  const std::int64_t last = file->line_length == 0 ? counting::count_limit : line_bound(file) + 1;
  const std::int64_t left = last - file->col;
  const std::size_t width = item.size() + blanks;
  if (left < 0 || width > static_cast<std::uint64_t>(left)) return false;
  if (!held_stream(file).buffer(item, blanks)) return false;
  file->col += static_cast<count>(width);
  return true;
}

// Start-up: registers the file clean-up, which closes every open file at
// shutdown, on the clean-up list. The first close that fails ends the walk
// and its error passes on.
void register_file_cleanup();

}  // namespace text_streams
