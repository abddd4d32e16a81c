// The reset of a file over a caller's stream, which named_files.cpp's reset
// calls for a file that is no named file; stream_files.cpp implements it.
#pragma once

#include "text_streams/text_file.h"

namespace text_streams_internal {

// Reset of a file over a caller's stream, which is never opened again by a
// name nor closed: the mode stays, an input file goes back to the start of
// its stream, an output file starts its regular file again empty, and an
// append file goes on at its end. What cannot be done raises use_error
// "s-fileio:1160" (a new mode, a stream that cannot seek, an output stream
// that is no regular file or cannot be emptied) and leaves the file as it
// was: its position, its bytes and its counters. So everything is checked
// before anything moves, and the file is emptied before the stream is moved
// back to its start. An output file's last line is not terminated first: the
// emptying would take it away again.
void reset_stream_file(text_file& file, text_streams::file_mode mode);

}  // namespace text_streams_internal
