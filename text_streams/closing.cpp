// Closing text files, and the clean-up that closes every open file at the end.
#include <cstdio>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "text_streams/internal/files.h"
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

// Closes an open record; true when its stream closed cleanly (or was kept).
// A standard file keeps its stream and its record.
bool close_record(file_control_block& file) {
  file.fcb_close();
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
  errors::raise_with_location_and_msg(errors::device_error, "s-fileio", 272);
}

// Closes every open file at program end, the head of the chain first; the
// first failure ends the walk and passes on.
class file_clean_up final : public errors::cleanup_entry {
 public:
  void clean_up() override {
    for (file_control_block* file = open_files(); file != nullptr;) {
      file_control_block* const next = file->next;
      if (!close_record(*file)) raise_close_failure();
      file = next;
    }
  }
};

constinit file_clean_up file_clean_up_object;

}  // namespace

void close(file_type& file) {
  check_file_open(file);
  const bool closed_cleanly = close_record(*file);
  // The record may be gone even when fclose failed: the handle never dangles.
  file = nullptr;
  if (!closed_cleanly) raise_close_failure();
}

void register_file_cleanup() {
  errors::register_cleanup(file_clean_up_object);
}

}  // namespace text_streams
