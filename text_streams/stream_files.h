// Text files over streams of the C stream library that the caller opened:
// pipes, memory streams, descriptors, streams with hooks of their own.
//
// The new file is chained at the head of the open files like a named file;
// it is closed by close (or by an owned_file), and at the latest by the file
// clean-up at the end of the program. Its name is `name`; its form is empty.
// Running out of memory raises storage_error "heap exhausted", and the stream
// is then left as it was.
//
// A stream that cannot serve the mode is refused with use_error
// "s-fileio:1018" before anything else: a null stream, or one whose descriptor
// was opened for the other direction only (a stream opened for reading given
// as an output file). A stream without a descriptor (a memory stream) is
// taken as it is.
//
// reset (named_files.h) of a file over a stream keeps its stream and its mode:
// an input file goes back to the start of the stream, an output file over a
// regular file starts it again empty, an append file goes on at its end (its
// last line terminated first); in each the counters start again. A new mode,
// a stream that cannot seek, or an output stream that is no regular file or
// cannot be emptied raise use_error "s-fileio:1160" and leave the file as it
// was: position, bytes and counters. delete_file
// refuses such a file with use_error "s-fileio:1150": its name is a label.
#pragma once

#include <cstdio>
#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams {

// A text file of `mode` that takes `stream` over: close fcloses it (unless
// `shared` is yes and another open file works on the same stream) and reports
// a failed fclose as device_error "s-fileio:272". `is_regular_file` says
// whether page marks count and look-ahead may read past a line mark.
file_type open_stream(std::FILE* stream, file_mode mode, bool is_regular_file,
                      std::string_view name = "",
                      shared_status_type shared = shared_status_type::none);

// A text file of `mode` over `stream`, which stays the caller's: close never
// fcloses it, and what was written may still sit in the stream's buffer until
// the caller flushes or closes the stream, which it must do only after the
// text file is closed. The first form asks fstat of the stream's descriptor
// whether it is a regular file (a stream without a descriptor is not one);
// the second is told.
file_type open_borrowed_stream(std::FILE* stream, file_mode mode, std::string_view name = "");
file_type open_borrowed_stream(std::FILE* stream, file_mode mode, std::string_view name,
                               bool is_regular_file);

}  // namespace text_streams
