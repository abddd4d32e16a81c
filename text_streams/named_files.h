// Named text files over fopen: create, open, reset, delete.
#pragma once

#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams {

// Creates (truncates) the file at `path` for writing; mode out_file or
// append_file. A file already open -> status_error; the path cannot be
// created -> name_error; mode in_file -> use_error.
void create(file_type& file, file_mode mode, std::string_view path, std::string_view form = "");
// Opens an existing file; a missing file -> name_error.
void open(file_type& file, file_mode mode, std::string_view path, std::string_view form = "");
// Starts the file again from its beginning, optionally in a new mode.
void reset(file_type& file);
void reset(file_type& file, file_mode mode);
// Closes the file and removes it from the file system.
void delete_file(file_type& file);

}  // namespace text_streams
