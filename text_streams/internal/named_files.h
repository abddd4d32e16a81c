// What the named files share with the temporary files, which are named files
// too: the fopen mode, the rule of a failed open, and the wrapping of an
// opened stream. named_files.cpp implements them.
#pragma once

#include <cstdio>
#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams_internal {

// The fopen mode of a text file mode: reading, writing from empty, appending.
const char* fopen_mode(text_streams::file_mode mode);

// A failed open or stat: name_error "s-fileio:1012" when the path leads to no
// file, else use_error "s-fileio:1018"; with `path`, the error's detail is
// "<path>: <the system's reason for error_number>".
[[noreturn]] void raise_open_failure(int error_number);
[[noreturn]] void raise_open_failure(int error_number, std::string_view path);

// Wraps an opened stream in a named file; on failure the stream is closed
// again.
void adopt_stream(text_streams::file_type& file, std::FILE* stream, text_streams::file_mode mode,
                  std::string_view path, std::string_view form);

}  // namespace text_streams_internal
