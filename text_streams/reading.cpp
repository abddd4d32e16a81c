// Reading text files: one byte of look-ahead, line and page marks counted.
//
// Reading goes through the input primitives of stream_input.cpp, or through a
// held stream (held_stream.h) for a whole character. A test that
// must look past a line mark consumes it and records it in before_lm (and a
// page mark after it in before_lm_pm) instead of pushing back two characters;
// every counting operation accounts for those flags first.
#include <optional>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/counters.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

using counting::count_character;
using counting::count_line_mark;
using counting::count_page_mark;
using counting::count_pending_marks;
using counting::is_page_mark;
using counting::move_to;
using counting::place_of;

// The places of a failed look at the next character.
constexpr errors::location nextc_read_failure{a_textio, 962};
constexpr errors::location nextc_push_back_failure{a_textio, 967};

[[noreturn]] void raise_text_io(const errors::error_kind& kind, int line) {
  errors::raise_at(kind, {a_textio, line});
}

}  // namespace

// ---- Characters -------------------------------------------------------------

char get(file_type file) {
  check_read_status(file);
  const held_stream stream(file);
  return get(file, stream);
}

char get() {
  return get(current_input());
}

look_ahead_result look_ahead(file_type file) {
  check_read_status(file);
  if (file->before_lm) return {'\0', true};
  const int ch = held_stream(file).peek(nextc_read_failure, nextc_push_back_failure);
  if (ch == LM || ch == EOF || is_page_mark(*file, ch)) return {'\0', true};
  return {static_cast<char>(ch), false};
}

look_ahead_result look_ahead() {
  return look_ahead(current_input());
}

// ---- End tests --------------------------------------------------------------
//
// Each test holds the stream for its whole look, so that another reader of
// the stream never comes between a byte taken and its push-back.

namespace {

// Makes the reader stand before a line mark already taken from the stream,
// for end_of_page and end_of_file: takes the next character when no line mark
// is pending and keeps it as the pending one when it is a line mark. Returns
// the end test's answer when that character settles it: true at the end of
// the input, false (the character left in the stream) when it is no line mark.
std::optional<bool> take_line_mark(file_type file, const held_stream& stream) {
  if (file->before_lm) return std::nullopt;
  const int ch = stream.peek();
  if (ch == EOF) return true;
  if (ch != LM) return false;
  stream.take();
  file->before_lm = true;
  return std::nullopt;
}

}  // namespace

bool end_of_line(file_type file) {
  check_read_status(file);
  if (file->before_lm) return true;
  const int ch = held_stream(file).peek();
  return ch == EOF || ch == LM;
}

bool end_of_page(file_type file) {
  check_read_status(file);
  if (!file->is_regular_file) return false;
  if (file->before_lm_pm) return true;
  const held_stream stream(file);
  if (const std::optional<bool> settled = take_line_mark(file, stream)) return *settled;
  const int ch = stream.peek(nextc_read_failure, nextc_push_back_failure);
  return ch == PM || ch == EOF;
}

bool end_of_file(file_type file) {
  check_read_status(file);
  const held_stream stream(file);
  const auto at_end = [&] {
    return stream.peek(nextc_read_failure, nextc_push_back_failure) == EOF;
  };
  if (file->before_lm && file->before_lm_pm) return at_end();
  if (const std::optional<bool> settled = take_line_mark(file, stream)) return *settled;
  const int ch = stream.peek();
  if (ch == EOF) return true;
  if (!is_page_mark(*file, ch)) return false;
  stream.take();
  file->before_lm_pm = true;
  return at_end();
}

bool end_of_line() {
  return end_of_line(current_input());
}
bool end_of_page() {
  return end_of_page(current_input());
}
bool end_of_file() {
  return end_of_file(current_input());
}

// ---- Skipping ---------------------------------------------------------------

void skip_line(file_type file, positive_count spacing) {
  if (spacing < 1) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 1572});
  check_read_status(file);
  const held_stream stream(file);
  for (positive_count left = spacing; left > 0; --left) {
    if (file->before_lm) {
      // The pending marks are counted together; a pending page mark settles
      // the page test as well.
      const bool page_mark_taken = file->before_lm_pm;
      count_pending_marks(*file);
      if (page_mark_taken) continue;
    } else {
      // End of file inside an unterminated last line stands for its LM.
      int ch = stream.getc();
      if (ch == EOF) raise_text_io(errors::end_error, 1596);
      while (ch != LM && ch != EOF) ch = stream.getc();
      count_line_mark(*file);
    }
    if (file->is_regular_file) {
      // End of file right after a line mark ends the page too. A stream that
      // is not regular is not read past the line mark.
      const int ch = stream.peek();
      if (ch == PM) stream.take();
      if (ch == PM || ch == EOF) count_page_mark(*file);
    }
  }
}

void skip_line(positive_count spacing) {
  skip_line(current_input(), spacing);
}

void skip_page(file_type file) {
  check_read_status(file);
  if (!file->before_lm_pm) {
    const held_stream stream(file);
    int ch;
    if (file->before_lm) {
      file->before_lm = false;
      ch = stream.getc();
    } else {
      ch = stream.getc();
      if (ch == EOF) raise_text_io(errors::end_error, 1683);
    }
    // A stream that is not regular has no page marks: it is read to its end.
    while (ch != EOF && !is_page_mark(*file, ch)) ch = stream.getc();
  }
  // The line and page marks are both consumed now.
  file->before_lm = false;
  file->before_lm_pm = false;
  move_to(*file, counting::after_skipped_page(place_of(*file)));
}

void skip_page() {
  skip_page(current_input());
}

}  // namespace text_streams
