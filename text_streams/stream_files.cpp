// Text files over streams that the caller opened, the streams they refuse,
// and their reset.
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <unistd.h>

#include <cstdio>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/internal/files.h"
#include "text_streams/internal/stream_files.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

// A stream that cannot serve a file of `mode`: none at all, or one whose
// descriptor was opened for the other direction only. A stream without a
// descriptor (a memory stream) tells nothing and is taken; on Windows only a
// null stream is refused.
void check_stream(std::FILE* stream, [[maybe_unused]] file_mode mode) {
  if (stream == nullptr) errors::raise_at(errors::use_error, {s_fileio, 1018});
#ifndef _WIN32
  const int fd = fileno(stream);
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags < 0) return;
  const int access = flags & O_ACCMODE;
  if (mode == file_mode::in_file ? access == O_WRONLY : access == O_RDONLY) {
    errors::raise_at(errors::use_error, {s_fileio, 1018});
  }
#endif
}

// A text file over a stream that its caller keeps: closing the file leaves
// the stream open.
class borrowed_stream_file final : public text_file {
 public:
  file_control_block* fcb_allocate() const override {
    return text_streams_internal::allocate<borrowed_stream_file>();
  }
  void fcb_close() override {
    text_file::fcb_close();
    // Done after the last line went out: a close that fails before leaves
    // the file open on its stream. Under the chain's lock, since a close on
    // another thread looks at the streams of the chain.
    const auto lock = text_streams_internal::lock_chain();
    stream = nullptr;
  }
};

// Whether the stream can be moved, asked without moving it: of its
// descriptor, or of the stream itself when it has none (a memory stream).
bool can_seek(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 ? lseek(fd, 0, SEEK_CUR) >= 0 : std::ftell(stream) >= 0;
}

}  // namespace

file_type open_stream(std::FILE* stream, file_mode mode, bool is_regular_file,
                      std::string_view name, shared_status_type shared) {
  check_stream(stream, mode);
  return text_streams_internal::open_record(text_streams_internal::allocate<text_file>(), stream,
                                            mode, is_regular_file, name, shared);
}

file_type open_borrowed_stream(std::FILE* stream, file_mode mode, std::string_view name,
                               bool is_regular_file) {
  check_stream(stream, mode);
  auto* file = text_streams_internal::allocate<borrowed_stream_file>();
  return text_streams_internal::open_record(file, stream, mode, is_regular_file, name,
                                            shared_status_type::none);
}

file_type open_borrowed_stream(std::FILE* stream, file_mode mode, std::string_view name) {
  check_stream(stream, mode);
  return open_borrowed_stream(stream, mode, name, text_streams_internal::is_regular_stream(stream));
}

}  // namespace text_streams

namespace text_streams_internal {

using text_streams::file_mode;
using text_streams::s_fileio;

void reset_stream_file(text_file& file, file_mode mode) {
  if (mode != file.mode) errors::raise_at(errors::use_error, {s_fileio, 1160});
  if (mode == file_mode::out_file && !file.is_regular_file) {
    errors::raise_at(errors::use_error, {s_fileio, 1160});
  }
  if (mode != file_mode::append_file && !text_streams::can_seek(file.stream)) {
    errors::raise_at(errors::use_error, {s_fileio, 1160});
  }
  if (mode != file_mode::in_file) {
    if (mode == file_mode::append_file) text_streams::terminate_line(&file);
    if (!text_streams::flush_stream(file.stream)) {
      errors::raise_at(errors::device_error, {s_fileio, 394});
    }
  }
  if (mode == file_mode::out_file && ftruncate(fileno(file.stream), 0) != 0) {
    errors::raise_at(errors::use_error, {s_fileio, 1160});
  }
  if (mode != file_mode::append_file && std::fseek(file.stream, 0, SEEK_SET) != 0) {
    errors::raise_at(errors::use_error, {s_fileio, 1160});
  }
  std::clearerr(file.stream);
  set_position_defaults(file);
}

}  // namespace text_streams_internal
