// The internals that the text streams' sources share (internal/files.h):
// the chain of open files, its lock and the fork handlers that keep it whole,
// the records the clean-up closed, the opening of a record, the records'
// defaults and owned strings and the fstat probe of a stream.
#include <sys/stat.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <algorithm>
#include <memory>
#include <mutex>

#include "text_streams/internal/files.h"
#include "text_streams/internal/temporary_files.h"
#include "text_streams/text_file.h"

namespace text_streams {
namespace {

// The chain's lock: a plain mutex, and the number of times the thread that
// holds it has taken it. Unlike a recursive mutex of the platform, it can be
// let go in a forked child, whose thread is not the one that took it as far
// as the platform knows. The mutex is made on first use: the platform's is
// not a constant everywhere.
std::mutex& chain_mutex() {
  static std::mutex mutex;
  return mutex;
}
thread_local int chain_depth = 0;
constinit text_streams_internal::chain_lock the_chain_lock;
constinit file_control_block* open_files_head = nullptr;
constinit file_control_block* detached_head = nullptr;

// A list through the records' next and prev fields, its head first.
bool is_listed(const file_control_block* head, const file_control_block& file) {
  return file.prev != nullptr || head == &file;
}

void link_into(file_control_block*& head, file_control_block& file) {
  file.next = head;
  file.prev = nullptr;
  if (head != nullptr) head->prev = &file;
  head = &file;
}

void unlink_from(file_control_block*& head, file_control_block& file) {
  if (!is_listed(head, file)) return;
  if (file.prev == nullptr) {
    head = file.next;
  } else {
    file.prev->next = file.next;
  }
  if (file.next != nullptr) file.next->prev = file.prev;
  file.next = nullptr;
  file.prev = nullptr;
}

#ifndef _WIN32
// In a forked child, with the chain's lock held: every open file but the
// standard ones and every temporary name is the parent's.
void mark_inherited() {
  for (file_control_block* file = open_files_head; file != nullptr; file = file->next) {
    if (!file->is_system_file) file->is_inherited = true;
  }
  text_streams_internal::mark_temporary_files_inherited();
}

void before_fork() {
  the_chain_lock.lock();
}
void after_fork_in_parent() {
  the_chain_lock.unlock();
}
void after_fork_in_child() {
  mark_inherited();
  the_chain_lock.unlock();
}
#endif

// Registers the fork handlers, once.
void watch_forks() {
#ifndef _WIN32
  static const int registered =
      pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
  (void)registered;
#endif
}

}  // namespace

// ---- Chain ------------------------------------------------------------------

file_control_block* open_files() {
  return open_files_head;
}

void chain_file(file_control_block& file) {
  const auto lock = text_streams_internal::lock_chain();
  text_streams_internal::link_file(file);
}

void unchain_file(file_control_block& file) {
  const auto lock = text_streams_internal::lock_chain();
  text_streams_internal::unlink_file(file);
}

}  // namespace text_streams

namespace text_streams_internal {

using text_streams::file_mode;
using text_streams::file_type;
using text_streams::shared_status_type;

void set_defaults(text_file& file) {
  // Made afresh in place, so that the defaults are those of the declaration.
  std::destroy_at(&file);
  std::construct_at(&file);
}

void set_position_defaults(text_file& file) {
  const text_file fresh;
  file.page = fresh.page;
  file.line = fresh.line;
  file.col = fresh.col;
  file.line_length = fresh.line_length;
  file.page_length = fresh.page_length;
  file.before_lm = fresh.before_lm;
  file.before_lm_pm = fresh.before_lm_pm;
}

text_streams::owned_string make_owned_string(std::string_view text, bool count_nul) {
  text_streams::owned_string result;
  result.text.reset(allocate<char[]>(text.size() + 1));
  std::copy(text.begin(), text.end(), result.text.get());
  result.text[text.size()] = '\0';
  result.length = text.size() + (count_nul ? 1 : 0);
  return result;
}

bool is_regular_stream(std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat status;
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

void chain_lock::lock() {
  if (text_streams::chain_depth++ == 0) text_streams::chain_mutex().lock();
}

void chain_lock::unlock() {
  if (--text_streams::chain_depth == 0) text_streams::chain_mutex().unlock();
}

std::unique_lock<chain_lock> lock_chain() {
  text_streams::watch_forks();
  return std::unique_lock<chain_lock>(text_streams::the_chain_lock);
}

file_type open_record(text_file* file, std::FILE* stream, file_mode mode, bool is_regular_file,
                      std::string_view name, shared_status_type shared) {
  try {
    file->name = make_owned_string(name, true);
  } catch (...) {
    file->fcb_free();
    throw;
  }
  file->stream = stream;
  file->mode = mode;
  file->is_regular_file = is_regular_file;
  file->is_text_file = true;
  file->shared_status = shared;
  file->self = file;
  const auto lock = lock_chain();
  link_file(*file);
  return file;
}

void link_file(file_control_block& file) {
  text_streams::link_into(text_streams::open_files_head, file);
}

void unlink_file(file_control_block& file) {
  if (file.is_detached) return;
  text_streams::unlink_from(text_streams::open_files_head, file);
}

void detach_file(file_control_block& file) {
  file.is_detached = true;
  text_streams::link_into(text_streams::detached_head, file);
}

void release_detached(file_control_block& file) {
  text_streams::unlink_from(text_streams::detached_head, file);
  file.fcb_free();
}

}  // namespace text_streams_internal
