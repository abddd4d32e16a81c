// The internals of the text file records that the sources of the text streams
// share: allocation, defaults and owned strings, inline here since every open
// runs them; the chain of open files and its lock, the records the clean-up
// closed, which open_files.cpp implements; forget_current_file and
// publish_standard_files, which text_file.cpp keeps beside the current files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "errors/errors.h"
#include "text_streams/text_file.h"

namespace text_streams_internal {

using text_streams::file_control_block;
using text_streams::text_file;

// A new T from the heap, as `new T` makes it (for an array type T[], `count`
// elements); storage_error "heap exhausted" when memory runs out.
template <typename T>
auto* allocate(std::size_t count = 1) {
  std::remove_extent_t<T>* made = nullptr;
  if constexpr (std::is_unbounded_array_v<T>) {
    made = new (std::nothrow) std::remove_extent_t<T>[count];
  } else {
    made = new (std::nothrow) T;
  }
  if (made == nullptr) errors::raise_heap_exhausted();
  return made;
}

// Gives a record that is a text_file (nothing derived) every default of a
// fresh one, releasing its strings; for the static records of the standard
// files. Made afresh in place, so that the defaults are those of the
// declaration.
inline void set_defaults(text_file& file) {
  std::destroy_at(&file);
  std::construct_at(&file);
}

// Counters, limits and look-ahead flags back to those of a fresh record.
inline void set_position_defaults(text_file& file) {
  const text_file fresh;
  file.page = fresh.page;
  file.line = fresh.line;
  file.col = fresh.col;
  file.line_length = fresh.line_length;
  file.page_length = fresh.page_length;
  file.before_lm = fresh.before_lm;
  file.before_lm_pm = fresh.before_lm_pm;
}

// The owned NUL-terminated copy of `text`; its length counts the NUL when
// `count_nul`. Raises storage_error "heap exhausted" when memory runs out.
inline text_streams::owned_string make_owned_string(std::string_view text, bool count_nul) {
  text_streams::owned_string result;
  result.text.reset(allocate<char[]>(text.size() + 1));
  std::copy(text.begin(), text.end(), result.text.get());
  result.text[text.size()] = '\0';
  result.length = text.size() + (count_nul ? 1 : 0);
  return result;
}

// Whether the descriptor under `stream` is a regular disk file (fstat).
inline bool is_regular_stream(std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat status;
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Each current file that is `file` becomes null; for close.
void forget_current_file(const file_control_block& file);
// The start-up's last step, with the chain's lock held: the standard files'
// handles name `in`, `out` and `err`, which become the current files.
void publish_standard_files(text_file& in, text_file& out, text_file& err);

// ---- The chain's lock -------------------------------------------------------
//
// One process-wide lock around every change and walk of the chain of open
// files, of the detached records and of the temporary files' names.
// open_record takes it; the functions after open_record expect it held. A
// thread may take it again while it holds it: an error raised under it that
// finds no memory for its exception ends the run at once, and that path runs
// the clean-up on the same thread, with the lock still held.
//
// A fork takes it too, on the forking thread, so that no other thread is
// halfway through a change when the child is made: the parent then lets it go,
// and the child, whose one thread is the forking one, lets it go as well,
// after marking every file and temporary name in the chain as its parent's
// (POSIX only).
class chain_lock {
 public:
  void lock();
  void unlock();
};
[[nodiscard]] std::unique_lock<chain_lock> lock_chain();

// Puts an allocated record's name, stream, mode and flags in place and chains
// it; a name that cannot be stored releases the record.
text_streams::file_type open_record(text_file* file, std::FILE* stream,
                                    text_streams::file_mode mode, bool is_regular_file,
                                    std::string_view name, text_streams::shared_status_type shared);

// chain_file and unchain_file for a holder of the lock.
void link_file(file_control_block& file);
void unlink_file(file_control_block& file);

// Records closed by the clean-up while a handle may still name them: kept on
// a list of their own, so that they stay reachable, until that handle's close
// releases them.
void detach_file(file_control_block& file);
void release_detached(file_control_block& file);

}  // namespace text_streams_internal
