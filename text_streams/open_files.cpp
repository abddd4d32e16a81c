// The internals that the text streams' sources share (internal/files.h):
// the chain of open files, its lock and the fork handlers that keep it whole,
// the records the clean-up closed and the opening of a record; the start-up
// of the standard files, which opens their records and chains them.
#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include <cerrno>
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

// The records of the three standard files live for the whole run; they are
// never allocated or released by this layer.
constinit text_file standard_in_record;
constinit text_file standard_out_record;
constinit text_file standard_err_record;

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

#ifndef _WIN32
// Each standard descriptor that the process was started without (a shell's
// `>&-`) gets /dev/null, opened the other way: no file the program opens
// then takes its number, and a read or write on it still fails as on a
// closed one. Not passed on to programs it runs, which find it closed too.
void occupy_closed_standard_descriptors() {
  struct standard_descriptor {
    int number;
    int refusing_mode;
  };
  for (const standard_descriptor d :
       {standard_descriptor{0, O_WRONLY}, {1, O_RDONLY}, {2, O_RDONLY}}) {
    if (::fcntl(d.number, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", d.refusing_mode | O_CLOEXEC);
    if (opened < 0 || opened == d.number) continue;
    ::dup3(opened, d.number, O_CLOEXEC);
    ::close(opened);
  }
}
#endif

// `stored_name` holds the name and its NUL.
void open_standard_file(text_file& file, std::FILE* stream, std::string_view stored_name,
                        file_mode mode) {
  text_streams_internal::set_defaults(file);
  file.stream = stream;
  file.name =
      text_streams_internal::make_owned_string(stored_name.substr(0, stored_name.size() - 1), true);
  file.mode = mode;
  file.is_regular_file = text_streams_internal::is_regular_stream(stream);
  file.is_system_file = true;
  file.is_text_file = true;
  file.self = &file;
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

// ---- Start-up ---------------------------------------------------------------

void init_standard_files() {
#ifndef _WIN32
  occupy_closed_standard_descriptors();
#endif
  const auto lock = text_streams_internal::lock_chain();
  // A second start-up (tests do it) first takes the records out of the chain,
  // so that resetting their links cannot cut it.
  for (text_file* record : {&standard_err_record, &standard_in_record, &standard_out_record}) {
    text_streams_internal::unlink_file(*record);
  }

  open_standard_file(standard_err_record, stderr, std::string_view("*stderr", 8),
                     file_mode::out_file);
  open_standard_file(standard_in_record, stdin, std::string_view("*stdin", 7), file_mode::in_file);
  open_standard_file(standard_out_record, stdout, std::string_view("*stdout", 8),
                     file_mode::out_file);
  text_streams_internal::link_file(standard_in_record);
  text_streams_internal::link_file(standard_out_record);
  text_streams_internal::link_file(standard_err_record);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  // The records are whole before they are published.
  text_streams_internal::publish_standard_files(standard_in_record, standard_out_record,
                                                standard_err_record);
}

}  // namespace text_streams

namespace text_streams_internal {

using text_streams::file_mode;
using text_streams::file_type;
using text_streams::shared_status_type;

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
