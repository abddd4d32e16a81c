// Named text files: create, open, reset and delete over fopen.
#include "text_streams/named_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "errors/errors.h"
#include "text_streams/internal/files.h"
#include "text_streams/location.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

[[noreturn]] void raise_file_io(const errors::error_kind& kind, int line) {
  raise_at(kind, {unit::s_fileio, line});
}

// The fopen mode of a text file mode: reading, writing from empty, appending.
const char* fopen_mode(file_mode mode) {
  switch (mode) {
    case file_mode::in_file:
      return "r";
    case file_mode::out_file:
      return "w";
    default:
      return "a";
  }
}

// A failed open or stat: name_error when the path leads to no file, else
// use_error.
[[noreturn]] void raise_open_failure(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      raise_file_io(errors::name_error, 1012);
    default:
      raise_file_io(errors::use_error, 1018);
  }
}

void check_new_file(file_type file, file_mode mode) {
  if (file != nullptr) raise_file_io(errors::status_error, 238);
  if (mode == file_mode::inout_file) raise_file_io(errors::use_error, 245);
}

// The path as a C string; an empty path or one holding a NUL names no file.
std::string c_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    raise_file_io(errors::name_error, 1012);
  }
  return std::string(path);
}

// Wraps an opened stream; on failure the stream is closed again.
void adopt_stream(file_type& file, std::FILE* stream, file_mode mode, std::string_view path,
                  std::string_view form) {
  try {
    owned_string stored_form = text_streams_internal::make_owned_string(form, false);
    file = open_stream(stream, mode, text_streams_internal::is_regular_stream(stream), path);
    file->form = std::move(stored_form);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
}

}  // namespace

void create(file_type& file, file_mode mode, std::string_view path, std::string_view form) {
  check_new_file(file, mode);
  if (mode == file_mode::in_file) raise_file_io(errors::use_error, 245);
  const std::string name = c_path(path);
  std::FILE* stream = std::fopen(name.c_str(), "w");
  if (stream == nullptr) raise_open_failure(errno);
  adopt_stream(file, stream, mode, path, form);
}

void open(file_type& file, file_mode mode, std::string_view path, std::string_view form) {
  check_new_file(file, mode);
  const std::string name = c_path(path);
  // fopen for writing would create a missing file, and fopen of a directory
  // for reading succeeds: both are told apart first.
  struct stat status;
  if (stat(name.c_str(), &status) != 0) raise_open_failure(errno);
  if (S_ISDIR(status.st_mode)) raise_file_io(errors::use_error, 1018);
  std::FILE* stream = std::fopen(name.c_str(), fopen_mode(mode));
  if (stream == nullptr) raise_open_failure(errno);
  adopt_stream(file, stream, mode, path, form);
}

void reset(file_type& file) {
  check_file_open(file);
  reset(file, file->mode);
}

void reset(file_type& file, file_mode mode) {
  check_file_open(file);
  if (file->is_system_file) raise_file_io(errors::use_error, 1150);
  if (mode == file_mode::inout_file) raise_file_io(errors::use_error, 245);
  terminate_line(file);
  // The new stream is opened before the old one is closed, so that a file
  // that cannot be opened again stays open as it was. Output still buffered
  // goes out first: opening for writing empties the file.
  if (std::fflush(file->stream) != 0) raise_file_io(errors::device_error, 394);
  std::FILE* stream = std::fopen(file->name.text.get(), fopen_mode(mode));
  if (stream == nullptr) raise_file_io(errors::use_error, 1160);
  const int close_status = std::fclose(file->stream);
  file->stream = stream;
  file->mode = mode;
  file->is_regular_file = text_streams_internal::is_regular_stream(stream);
  text_streams_internal::set_position_defaults(*file);
  if (close_status != 0) raise_file_io(errors::device_error, 272);
}

void delete_file(file_type& file) {
  check_file_open(file);
  if (file->is_system_file) raise_file_io(errors::use_error, 1150);
  // Some systems refuse to remove a file that is still open: the file is
  // closed first, under a copy of its name, which closing releases.
  const std::string name(file->name.text.get());
  close(file);
  if (std::remove(name.c_str()) != 0) raise_file_io(errors::use_error, 327);
}

}  // namespace text_streams
