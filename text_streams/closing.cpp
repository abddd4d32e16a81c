// Closing text files, the owner that closes them, and the clean-up that
// closes every open file at the end.
#include <cstdio>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "text_streams/internal/files.h"
#include "text_streams/location.h"
#include "text_streams/owned_file.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

// Whether another file in the chain works on the same stream.
bool stream_is_shared(const file_control_block& file) {
  for (const file_control_block* other = open_files(); other != nullptr; other = other->next) {
    if (other != &file && other->stream == file.stream) return true;
  }
  return false;
}

// The rest of a close once the kind's own work is done: the stream is closed
// (a standard file and a shared stream keep theirs), the file leaves the
// chain, and the record is released. True when the stream closed cleanly or
// was kept.
bool release_record(file_control_block& file) {
  int close_status = 0;
  if (!file.is_system_file && file.stream != nullptr) {
    if (file.shared_status != shared_status_type::yes || !stream_is_shared(file)) {
      close_status = std::fclose(file.stream);
    }
    file.stream = nullptr;
  }
  unchain_file(file);
  if (!file.is_system_file) {
    file.name = {};
    file.form = {};
    file.fcb_free();
  }
  return close_status == 0;
}

[[noreturn]] void raise_close_failure() {
  raise_at(errors::device_error, {unit::s_fileio, 272});
}

// Closes every open file at program end, the head of the chain first; the
// first failure ends the walk and passes on.
class file_clean_up final : public errors::cleanup_entry {
 public:
  void clean_up() override {
    for (file_control_block* file = open_files(); file != nullptr;) {
      file_control_block* const next = file->next;
      file->fcb_close();
      if (!release_record(*file)) raise_close_failure();
      file = next;
    }
  }
};

constinit file_clean_up file_clean_up_object;

}  // namespace

// A file that is closed stops being a current file; its last line is ended.
void text_file::fcb_close() {
  text_streams_internal::forget_current_file(*this);
  terminate_line(this);
}

void close(file_type& file) {
  check_file_open(file);
  file_control_block& record = *file;
  record.fcb_close();
  // The handle is cleared before the record goes, even when fclose fails:
  // `file` may be the record's own self field (current_output_ref() gives
  // it), and nothing is written through it once the record is released.
  file = nullptr;
  if (!release_record(record)) raise_close_failure();
}

void register_file_cleanup() {
  errors::register_cleanup(file_clean_up_object);
}

// ---- owned_file -------------------------------------------------------------

void owned_file::close() {
  text_streams::close(file_);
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
