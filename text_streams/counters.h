// Every move of a text file's page, line and col, and the rule at their
// limit; the text streams count through these operations only. A public
// header because the inline readers of text_io.h count through it; the layers
// above count through text_io.h (count_column and the like), not here.
//
// The counting rules: a line mark moves to column 1 of the next line; a page
// mark (regular files only) to line 1 of the next page; any other character
// to the next column.
//
// At the limit: a counter never passes 2**31 - 1. Writing raises
// constraint_error "a-textio:2201 overflow check failed" (col), "...:2202"
// (line) or "...:2203" (page) before it writes what the counter could not
// count. Reading never fails for it: a counter that reached 2**31 - 1 stays
// there (the counts past it are lost), so that a long input is still read.
//
// Each operation first computes where the file will stand (a `place`) and
// only then changes its flags and counters, so that a raise leaves the file
// as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_streams/text_file.h"

namespace text_streams::counting {

inline constexpr count count_limit = INT32_MAX;

// The counter that would pass the limit; each has its own location message.
enum class counter { page, line, col };

// Raises constraint_error "a-textio:2201 overflow check failed" (col),
// "a-textio:2202 ..." (line) or "a-textio:2203 ..." (page).
[[noreturn]] void raise_counter_overflow(counter which);

// Whether `ch` is a page mark for `file`: character 12 on a regular file only.
inline bool is_page_mark(const text_file& file, int ch) {
  return ch == text_streams::PM && file.is_regular_file;
}

// Where a file stands.
struct place {
  count page, line, col;
};
inline place place_of(const text_file& file) {
  return {file.page, file.line, file.col};
}
inline void move_to(text_file& file, place to) {
  file.page = to.page;
  file.line = to.line;
  file.col = to.col;
}

// ---- Reading: a counter at the limit stays there ----------------------------

inline count saturated_next(count value) {
  return value == count_limit ? value : value + 1;
}
inline place after_read_line_mark(place at) {
  return {at.page, saturated_next(at.line), 1};
}
// col is left alone: it is 1 after the line mark before the page mark.
inline place after_read_page_mark(place at) {
  return {saturated_next(at.page), 1, at.col};
}
inline place after_read_character(place at) {
  return {at.page, at.line, saturated_next(at.col)};
}
// `n` counted at once, each as its own saturated step would.
inline count saturated_plus(count value, std::size_t n) {
  const auto room = static_cast<std::size_t>(count_limit - value);
  return n >= room ? count_limit : value + static_cast<count>(n);
}
// `n` line marks, or `n` other characters, read at once.
inline place after_read_line_marks(place at, std::size_t n) {
  return n == 0 ? at : place{at.page, saturated_plus(at.line, n), 1};
}
inline place after_read_characters(place at, std::size_t n) {
  return {at.page, at.line, saturated_plus(at.col, n)};
}
// A skipped page: line 1, column 1 of the next page.
inline place after_skipped_page(place at) {
  return {saturated_next(at.page), 1, 1};
}

inline void count_line_mark(text_file& file) {
  move_to(file, after_read_line_mark(place_of(file)));
}
inline void count_page_mark(text_file& file) {
  move_to(file, after_read_page_mark(place_of(file)));
}
inline void count_character(text_file& file) {
  move_to(file, after_read_character(place_of(file)));
}
inline void count_characters(text_file& file, std::size_t n) {
  file.col = saturated_plus(file.col, n);
}
// A character counted by get and then pushed back by a field reader.
inline void uncount_character(text_file& file) {
  if (file.col > 1) file.col -= 1;
}

// Counts the marks a look-ahead consumed: the pending line mark and, when
// `with_page_mark`, the page mark after it; clears both flags. set_col
// counts the line mark only: a pending page mark is dropped uncounted.
inline void count_pending_marks(text_file& file, bool with_page_mark = true) {
  place to = after_read_line_mark(place_of(file));
  if (file.before_lm_pm && with_page_mark) to = after_read_page_mark(to);
  file.before_lm = false;
  file.before_lm_pm = false;
  move_to(file, to);
}

// ---- Writing: raise before writing what a counter could not count ----------

inline count written_next(count value, counter which) {
  if (value == count_limit) raise_counter_overflow(which);
  return value + 1;
}
inline place after_written_character(place at) {
  return {at.page, at.line, written_next(at.col, counter::col)};
}
inline place after_written_characters(place at, std::size_t length) {
  if (length > static_cast<std::size_t>(count_limit - at.col)) {
    raise_counter_overflow(counter::col);
  }
  return {at.page, at.line, at.col + static_cast<count>(length)};
}
inline place after_written_line_mark(place at) {
  return {at.page, written_next(at.line, counter::line), 1};
}
inline place after_written_page_mark(place at) {
  return {written_next(at.page, counter::page), 1, 1};
}
// The line mark that ends a page, just before its page mark: line 1 follows
// at once, so its own step never fails.
inline place after_page_ending_line_mark(place at) {
  return {at.page, saturated_next(at.line), 1};
}

}  // namespace text_streams::counting
