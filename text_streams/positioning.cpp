// set_col and set_line: on an input file they read forward, on an output file
// they write blanks, line marks and page marks.
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/counters.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

using counting::count_character;
using counting::count_line_mark;
using counting::count_pending_marks;
using counting::is_page_mark;
using counting::move_to;
using counting::place_of;

// Reads on to just before the first ordinary character at column `to`: on the
// current line when it reaches that far, else on a later one.
void set_input_col(file_type file, positive_count to) {
  // The pending line mark is counted; a pending page mark is dropped.
  if (file->before_lm) count_pending_marks(*file, false);
  const held_stream stream(file);
  for (;;) {
    const int ch = stream.getc();
    if (ch == EOF) errors::raise_at(errors::end_error, {a_textio, 1394});
    if (ch == LM) {
      count_line_mark(*file);
    } else if (is_page_mark(*file, ch)) {
      move_to(*file, counting::after_skipped_page(place_of(*file)));
    } else if (file->col == to) {
      stream.ungetc(ch);
      return;
    } else {
      count_character(*file);
    }
  }
}

void set_output_col(file_type file, positive_count to) {
  if (file->line_length != 0 && to > file->line_length) {
    errors::raise_at(errors::layout_error, {a_textio, 1352});
  }
  if (to < file->col) new_line(file, 1);
  while (file->col < to) put(file, ' ');
}

void set_output_line(file_type file, positive_count to) {
  if (file->page_length != 0 && to > file->page_length) {
    errors::raise_at(errors::layout_error, {a_textio, 1477});
  }
  if (to < file->line) new_page(file);
  while (file->line < to) new_line(file, 1);
}

}  // namespace

void set_col(file_type file, positive_count to) {
  if (to < 1) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 1339});
  check_file_open(file);
  if (file->mode == file_mode::in_file) {
    set_input_col(file, to);
  } else {
    set_output_col(file, to);
  }
}

void set_line(file_type file, positive_count to) {
  if (to < 1) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 1466});
  check_file_open(file);
  if (to == file->line) return;
  if (file->mode == file_mode::in_file) {
    // A stream that is not regular never goes back to line 1: a lower target
    // reads to the end and fails there.
    while (file->line != to) skip_line(file, 1);
  } else {
    set_output_line(file, to);
  }
}

void set_col(positive_count to) {
  set_col(current_output(), to);
}
void set_line(positive_count to) {
  set_line(current_output(), to);
}

}  // namespace text_streams
