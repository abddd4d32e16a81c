// The owner of an open text file: it closes the file when it goes.
//
// A file_type is a plain handle: every copy of it names the same record, and
// after close through one of them the others dangle, as a FILE* does after
// fclose. An owned_file is the one owner of its handle; it cannot be copied,
// only moved, so a program that keeps its files in owned_files holds no stale
// handle. An owned_file may outlive the clean-up at the end of the run
// (errors::prog_final): the file it held is then closed, the owner reports no
// open file, and its close or its end only releases the record.
#pragma once

#include <utility>

#include "text_streams/text_file.h"

namespace text_streams {

// The one owner of a text file's handle: moves, does not copy, and closes
// the file when it goes.
class owned_file {
 public:
  owned_file() = default;
  explicit owned_file(file_type file) noexcept : file_(file) {}
  owned_file(owned_file&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  owned_file& operator=(owned_file&& other) noexcept {
    if (this != &other) {
      close_quietly();
      file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
  }
  owned_file(const owned_file&) = delete;
  owned_file& operator=(const owned_file&) = delete;
  // Closes the file; an error it meets is dropped (see close_quietly).
  ~owned_file() { close_quietly(); }

  // The handle, for the operations that take a file; null when none is open.
  file_type get() const noexcept {
    return file_ != nullptr && !file_->is_detached ? file_ : nullptr;
  }
  operator file_type() const noexcept { return get(); }
  file_type operator->() const noexcept { return get(); }
  // The handle itself, for the operations that open, reset or close through
  // a reference (create, open, reset, delete_file, close); a file the
  // clean-up closed is released first, so the handle is null.
  file_type& handle() noexcept;

  // Closes the file now, raising as close does; after the clean-up closed it,
  // does nothing but release it.
  void close();
  // Closes the file and drops any error. When its last line cannot be
  // written the file is still closed, without that line's terminator.
  void close_quietly() noexcept;

 private:
  file_type file_ = nullptr;
};

}  // namespace text_streams
