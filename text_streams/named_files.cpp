// Named text files: create, open, reset and delete over fopen.
#include "text_streams/named_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/internal/files.h"
#include "text_streams/internal/named_files.h"
#include "text_streams/internal/stream_files.h"
#include "text_streams/internal/temporary_files.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

[[noreturn]] void raise_file_io(const errors::error_kind& kind, int line) {
  errors::raise_at(kind, {s_fileio, line});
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

// A file opened by its name: reset opens that name again, delete_file
// removes it. Files over a caller's stream are plain text_files, whose name
// is only a label.
class named_file final : public text_file {
 public:
  file_control_block* fcb_allocate() const override {
    return text_streams_internal::allocate<named_file>();
  }
};

}  // namespace
}  // namespace text_streams

namespace text_streams_internal {

using text_streams::file_mode;
using text_streams::file_type;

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

namespace {

// The message line of a failed open: 1012 (name_error) when the path leads to
// no file, else 1018 (use_error).
bool names_no_file(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

// The text of strerror_r, whichever of its two forms the C library has: the
// GNU one gives the text, the POSIX one fills the buffer and gives 0.
[[maybe_unused]] const char* reason_text(int status, const char* buffer) {
  return status == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* reason_text(const char* text, const char* /*buffer*/) {
  return text;
}

// The system's reason for `error_number`, as strerror words it.
std::string system_reason(int error_number) {
#if defined(_WIN32)
  return std::strerror(error_number);  // per thread in the Windows C run-time
#else
  char buffer[256] = "";
  return reason_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
#endif
}

}  // namespace

[[noreturn]] void raise_open_failure(int error_number) {
  if (names_no_file(error_number)) text_streams::raise_file_io(errors::name_error, 1012);
  text_streams::raise_file_io(errors::use_error, 1018);
}

[[noreturn]] void raise_open_failure(int error_number, std::string_view path) {
  const errors::location at{text_streams::s_fileio, names_no_file(error_number) ? 1012 : 1018};
  const errors::error_kind& kind =
      names_no_file(error_number) ? errors::name_error : errors::use_error;
  std::string detail;
  try {
    detail.append(path).append(": ").append(system_reason(error_number));
  } catch (const std::exception&) {
    errors::raise_at(kind, at);  // no memory for the detail: the error alone
  }
  errors::raise_at_with_detail(kind, at, detail);
}

void adopt_stream(file_type& file, std::FILE* stream, file_mode mode, std::string_view path,
                  std::string_view form) {
  try {
    text_streams::owned_string stored_form = make_owned_string(form, false);
    file = open_record(allocate<text_streams::named_file>(), stream, mode,
                       is_regular_stream(stream), path, text_streams::shared_status_type::none);
    file->form = std::move(stored_form);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
}

}  // namespace text_streams_internal

namespace text_streams {
namespace {

// Reset of a named file: the new stream is opened before the old one is
// closed, so that a file that cannot be opened again stays open as it was.
// Output still buffered goes out first: opening for writing empties the file.
void reset_named_file(text_file& file, file_mode mode) {
  terminate_line(&file);
  if (!flush_stream(file.stream)) raise_file_io(errors::device_error, 394);
  std::FILE* stream = std::fopen(file.name.text.get(), text_streams_internal::fopen_mode(mode));
  if (stream == nullptr) raise_file_io(errors::use_error, 1160);
  std::FILE* const old_stream = file.stream;
  {
    // Another file's close compares streams along the chain.
    const auto lock = text_streams_internal::lock_chain();
    file.stream = stream;
  }
  const bool closed = close_stream(old_stream);
  file.mode = mode;
  file.is_regular_file = text_streams_internal::is_regular_stream(stream);
  text_streams_internal::set_position_defaults(file);
  if (!closed) raise_file_io(errors::device_error, 272);
}

// A file that a record released by the clean-up no longer is: reset and
// delete_file refuse it as not open.
void check_attached(file_type file) {
  check_file_open(file);
  if (file->is_detached) raise_file_io(errors::status_error, 163);
}

}  // namespace

void create(file_type& file, file_mode mode, std::string_view path, std::string_view form) {
  check_new_file(file, mode);
  if (mode == file_mode::in_file) raise_file_io(errors::use_error, 245);
  if (path.empty()) return text_streams_internal::create_temporary_file(file, mode, form);
  const std::string name = c_path(path);
  std::FILE* stream = std::fopen(name.c_str(), "w");
  if (stream == nullptr) text_streams_internal::raise_open_failure(errno, path);
  text_streams_internal::adopt_stream(file, stream, mode, path, form);
}

void open(file_type& file, file_mode mode, std::string_view path, std::string_view form) {
  check_new_file(file, mode);
  const std::string name = c_path(path);
  // fopen for writing would create a missing file, and fopen of a directory
  // for reading succeeds: both are told apart first.
  struct stat status;
  if (stat(name.c_str(), &status) != 0) text_streams_internal::raise_open_failure(errno, path);
  if (S_ISDIR(status.st_mode)) text_streams_internal::raise_open_failure(EISDIR, path);
  std::FILE* stream = std::fopen(name.c_str(), text_streams_internal::fopen_mode(mode));
  if (stream == nullptr) text_streams_internal::raise_open_failure(errno, path);
  text_streams_internal::adopt_stream(file, stream, mode, path, form);
}

void reset(file_type& file) {
  check_attached(file);
  reset(file, file->mode);
}

void reset(file_type& file, file_mode mode) {
  check_attached(file);
  if (file->is_system_file) raise_file_io(errors::use_error, 1150);
  if (mode == file_mode::inout_file) raise_file_io(errors::use_error, 245);
  if (dynamic_cast<named_file*>(file) != nullptr) {
    reset_named_file(*file, mode);
  } else {
    text_streams_internal::reset_stream_file(*file, mode);
  }
}

void delete_file(file_type& file) {
  check_attached(file);
  if (file->is_system_file || dynamic_cast<named_file*>(file) == nullptr) {
    raise_file_io(errors::use_error, 1150);
  }
  // A temporary file is removed by its close.
  if (file->is_temporary_file) return close(file);
  // Some systems refuse to remove a file that is still open: the file is
  // closed first, under a copy of its name, which closing releases.
  const std::string name(file->name.text.get());
  close(file);
  if (std::remove(name.c_str()) != 0) raise_file_io(errors::use_error, 327);
}

}  // namespace text_streams
