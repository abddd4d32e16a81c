// Closing text files, the owner that closes them, and the clean-up that
// closes every open file at the end.
#include <cerrno>
#include <cstdio>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/location.h"
#include "text_streams/internal/files.h"
#include "text_streams/internal/temporary_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

namespace internal = text_streams_internal;

// Whether another file in the chain works on the same stream.
bool stream_is_shared(const file_control_block& file) {
  for (const file_control_block* other = open_files(); other != nullptr; other = other->next) {
    if (other != &file && other->stream == file.stream) return true;
  }
  return false;
}

// What is left to do outside the chain's lock once a record is released: the
// stream to close (null when it is kept) and the temporary file to remove.
struct released_record {
  std::FILE* stream = nullptr;
  owned_string temporary_name;  // the path of a temporary file, or no text

  // True when the stream closed cleanly or was kept. The file is removed
  // after its stream is closed: some systems remove no open file.
  bool finish() {
    const bool closed = stream == nullptr || close_stream(stream);
    if (temporary_name.text != nullptr) internal::remove_temporary_file(temporary_name.text.get());
    return closed;
  }
};

// The chain's part of a close once the kind's own work is done, with the
// chain's lock held: the stream is handed out to be closed (a standard file
// and a shared stream keep theirs) and the file leaves the chain.
released_record take_out(file_control_block& file) {
  released_record rest;
  if (!file.is_system_file && file.stream != nullptr) {
    if (file.shared_status != shared_status_type::yes || !stream_is_shared(file)) {
      rest.stream = file.stream;
    }
    file.stream = nullptr;
  }
  internal::unlink_file(file);
  if (!file.is_system_file && file.is_temporary_file &&
      internal::forget_temporary_file(file.name.text.get())) {
    rest.temporary_name = std::move(file.name);
  }
  return rest;
}

// Once the stream is closed: the record's strings go and the record is
// released, or, by the clean-up (with the lock held), kept as detached for a
// handle that may still name it. A standard file keeps its record.
void dispose(file_control_block& file, bool detach) {
  if (file.is_system_file) return;
  file.name = {};
  file.form = {};
  if (detach) {
    internal::detach_file(file);
  } else {
    file.fcb_free();
  }
}

[[noreturn]] void raise_close_failure() {
  errors::raise_at(errors::device_error, {s_fileio, 272});
}

// A file a forked child inherited, at the child's end: it leaves the chain
// and the current files untouched, nothing written, its stream neither
// flushed nor closed and its temporary file kept, since they are the
// parent's. Any handle of it then names a detached record.
void leave_to_parent(file_control_block& file) {
  internal::forget_current_file(file);
  file.stream = nullptr;
  internal::unlink_file(file);
  if (file.is_temporary_file) internal::forget_temporary_file(file.name.text.get());
  dispose(file, true);
}

// Closes every open file at program end, the head of the chain first; the
// first failure ends the walk and passes on. Then every temporary file still
// remembered that this process made is removed, also after a failure. A
// record closed here stays allocated as detached: a handle or an owner may
// still name it. In a forked child, the files it inherited are left to the
// parent.
class file_clean_up final : public errors::cleanup_entry {
 public:
  void clean_up() override {
    const auto lock = internal::lock_chain();
    struct remover {
      ~remover() { internal::remove_temporary_files(); }
    } const at_end;
    for (file_control_block* file = open_files(); file != nullptr;) {
      file_control_block* const next = file->next;
      if (file->is_inherited) {
        leave_to_parent(*file);
      } else {
        file->fcb_close();
        const bool closed = take_out(*file).finish();
        dispose(*file, true);
        if (!closed) raise_close_failure();
      }
      file = next;
    }
  }
};

constinit file_clean_up file_clean_up_object;

}  // namespace

bool close_stream(std::FILE* stream) {
  const bool flushed = flush_stream(stream);
#ifdef _WIN32
  return std::fclose(stream) == 0 && flushed;
#else
  const bool over_descriptor = ::fileno(stream) >= 0;
  if (std::fclose(stream) == 0) return flushed;
  return flushed && over_descriptor && errno == EINTR;
#endif
}

// A file that is closed stops being a current file; its last line is ended.
void text_file::fcb_close() {
  text_streams_internal::forget_current_file(*this);
  terminate_line(this);
}

// The last line is written outside the chain's lock, and the stream closed
// outside it too, so that a write that blocks holds up no other file.
void close(file_type& file) {
  check_file_open(file);
  file_control_block& record = *file;
  if (record.is_detached) {
    file = nullptr;
    const auto lock = internal::lock_chain();
    internal::release_detached(record);
    return;
  }
  record.fcb_close();
  // The handle is cleared before the record goes, even when fclose fails:
  // `file` may be the record's own self field (current_output_ref() gives
  // it), and nothing is written through it once the record is released.
  file = nullptr;
  released_record rest;
  {
    const auto lock = internal::lock_chain();
    rest = take_out(record);
  }
  const bool closed = rest.finish();
  dispose(record, false);
  if (!closed) raise_close_failure();
}

void register_file_cleanup() {
  errors::register_cleanup(file_clean_up_object);
}

// ---- owned_file -------------------------------------------------------------

void owned_file::close() {
  text_streams::close(file_);
}

file_type& owned_file::handle() noexcept {
  if (file_ != nullptr && file_->is_detached) close_quietly();
  return file_;
}

void owned_file::close_quietly() noexcept {
  if (file_ == nullptr) return;
  try {
    text_streams::close(file_);
  } catch (const errors::raised_exception&) {
    // A last line that could not be written leaves the file open: it is
    // closed again as an input file, which writes nothing. A failed fclose
    // has already closed it.
    if (file_ != nullptr) {
      file_->mode = file_mode::in_file;
      try {
        text_streams::close(file_);
      } catch (const errors::raised_exception&) {
        // fclose failed; the file is closed all the same.
      }
    }
  }
}

}  // namespace text_streams
