// Pieces of the opening, closing and named-file sources of the text streams.
#pragma once

#include <cstdio>
#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams_internal {

using text_streams::text_file;

// A fresh heap text_file with its defaults; storage_error when memory runs out.
text_file* allocate_text_file();

// Gives a record that is a text_file (nothing derived) every default of a
// fresh one, releasing its strings; for the static records of the standard
// files.
void set_defaults(text_file& file);
// Counters, limits and look-ahead flags back to those of a fresh record.
void set_position_defaults(text_file& file);

// The owned NUL-terminated copy of `text`; its length counts the NUL when
// `count_nul`. Raises storage_error "heap exhausted" when memory runs out.
text_streams::owned_string make_owned_string(std::string_view text, bool count_nul);

// Whether the descriptor under `stream` is a regular disk file (fstat).
bool is_regular_stream(std::FILE* stream);

// Each current file that is `file` becomes null; for close.
void forget_current_file(const text_file& file);

}  // namespace text_streams_internal
