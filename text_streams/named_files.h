// Named text files over fopen: create, open, reset, delete.
//
// A path is handed to fopen exactly as given (no shell, no expansion) and is
// kept as the file's name. The form string is stored as given and not
// interpreted. create with an empty path makes a temporary file instead: a
// new file of a unique name in the temporary directory ($TMPDIR when it is an
// absolute path to a directory, else /tmp; %TMP% or %TEMP% on Windows),
// created exclusively and readable and writable by its owner alone; `name`
// gives its path. It is removed when it is closed, and, if it is still open
// then, by the clean-up at the end of the program; only by the process that
// made it: a forked child's close or end leaves it.
//
// Failures and their messages:
//
//   status_error "s-fileio:238"  create or open with a file that is already open
//   use_error    "s-fileio:245"  mode inout_file (a text file is never both), or
//                                create with in_file
//   name_error   "s-fileio:1012" the path is empty (open), holds a NUL, or leads
//                                to no file (missing, a non-directory on the way,
//                                too long, a symbolic-link loop)
//   use_error    "s-fileio:1018" the file is there but cannot be opened in that
//                                mode (permission, a directory, ...)
//   status_error "s-fileio:163"  reset or delete_file of a file that is not open
//   use_error    "s-fileio:1150" reset or delete_file of a standard file, or
//                                delete_file of a file over a caller's stream
//   use_error    "s-fileio:1160" reset cannot open the file again; it stays open
//                                on its old stream, its last line terminated
//   device_error "s-fileio:394"  reset cannot flush the old stream
//   device_error "s-fileio:272"  reset cannot close the old stream; the file
//                                goes on over the new one
//   use_error    "s-fileio:327"  the file cannot be removed; it is closed all the
//                                same
//
// Where a path leads to no file or cannot be opened (1012 and 1018, but for an
// empty path or one holding a NUL), the error's detail() gives the path and
// the system's reason: "/no/such.txt: No such file or directory". The
// message stays the library's place, and the report shows it alone.
//
// Running out of memory raises storage_error "heap exhausted".
#pragma once

#include <string_view>

#include "text_streams/text_file.h"

namespace text_streams {

// Creates (truncates) the file at `path` for writing; mode out_file or
// append_file. A file already open -> status_error; the path cannot be
// created -> name_error; mode in_file -> use_error.
void create(file_type& file, file_mode mode, std::string_view path, std::string_view form = "");
// Opens an existing file; a missing file -> name_error. out_file empties it,
// append_file writes after its end.
void open(file_type& file, file_mode mode, std::string_view path, std::string_view form = "");
// Starts the file again from its beginning, optionally in a new mode: an output
// file gets its last line terminated as by close, then the file is opened
// again by its name (out_file empties it) and the old stream closed; counters,
// limits and flags return to their defaults. A file over a caller's stream
// (stream_files.h) is never opened again by its name, which is only a label:
// see there.
void reset(file_type& file);
void reset(file_type& file, file_mode mode);
// Closes the file, then removes it from the file system. A failed close
// raises its error and leaves the file in place.
void delete_file(file_type& file);

}  // namespace text_streams
