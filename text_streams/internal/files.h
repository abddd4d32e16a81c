// Pieces shared by the text_streams sources, and a way for tests to wrap any
// stream as a text file.
#pragma once

#include <cstdio>
#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams_internal {

using text_streams::count;
using text_streams::file_mode;
using text_streams::file_type;
using text_streams::shared_status_type;
using text_streams::text_file;

// The counter that would pass 2**31 - 1; each has its own location message.
enum class counter { page, line, col };

// Raises constraint_error "a-textio:2201 overflow check failed" (col),
// "a-textio:2202 ..." (line) or "a-textio:2203 ..." (page).
[[noreturn]] void raise_counter_overflow(counter which);

// value + 1, or the overflow error with `value` left as it was.
inline count incremented(count value, counter which) {
  if (value == INT32_MAX) raise_counter_overflow(which);
  return value + 1;
}

// The counting rules, one place each: an LM moves to column 1 of the next
// line; a PM (regular files only) to line 1 of the next page, col untouched;
// any other character to the next column.
inline void count_line_mark(text_file& file) {
  file.line = incremented(file.line, counter::line);
  file.col = 1;
}
inline void count_page_mark(text_file& file) {
  file.page = incremented(file.page, counter::page);
  file.line = 1;
}
inline void count_character(text_file& file) {
  file.col = incremented(file.col, counter::col);
}

// Whether `ch` is a page mark for `file`: character 12 on a regular file only.
inline bool is_page_mark(const text_file& file, int ch) {
  return ch == text_streams::PM && file.is_regular_file;
}

// The owned NUL-terminated copy of `text`; its length counts the NUL when
// `count_nul`. Raises storage_error "heap exhausted" when memory runs out.
text_streams::owned_string make_owned_string(std::string_view text, bool count_nul);

// A fresh heap text_file with its defaults; storage_error when memory runs out.
text_file* allocate_text_file();

// Whether the descriptor under `stream` is a regular disk file (fstat).
bool is_regular_stream(std::FILE* stream);

// Makes `stream` an open text file of `mode` named `name`, chained at the head
// of the open files. The file owns the stream: close fcloses it (unless it is
// shared with another open file and `shared` is yes). Used by the named files
// and by tests that read pipes or streams that fail on demand.
file_type open_stream(std::FILE* stream, file_mode mode, bool is_regular_file,
                      std::string_view name = "",
                      shared_status_type shared = shared_status_type::none);

}  // namespace text_streams_internal
