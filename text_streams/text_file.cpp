// The text file record and its defaults; the standard and current files, the
// checks, the queries and the limits; the chain of open files with its lock,
// the records the clean-up closed and the temporary files' names; the
// start-up of the standard files.
#include "text_streams/text_file.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/held_stream.h"
#include "text_streams/internal/files.h"

namespace text_streams {
namespace {

[[noreturn]] void raise_file_io(const errors::error_kind& kind, int line) {
  errors::raise_at(kind, {s_fileio, line});
}

// The records of the three standard files live for the whole run; they are
// never allocated or released by this layer.
constinit text_file standard_in_record;
constinit text_file standard_out_record;
constinit text_file standard_err_record;

constinit file_type standard_in = nullptr;
constinit file_type standard_out = nullptr;
constinit file_type standard_err = nullptr;
// Shared by all threads: a close on one thread may clear what another sets.
// Setting one releases the record it names and reading one acquires it, so
// that a thread that finds a file there that another made sees it whole.
constinit std::atomic<file_type> current_in = nullptr;
constinit std::atomic<file_type> current_out = nullptr;
constinit std::atomic<file_type> current_err = nullptr;

// The current file of `current` as a value.
file_type load(const std::atomic<file_type>& current) {
  return current.load(std::memory_order_acquire);
}

void publish(std::atomic<file_type>& current, file_type file) {
  current.store(file, std::memory_order_release);
}

// `current` becomes null when it is `file`.
void forget(std::atomic<file_type>& current, const file_control_block& file) {
  file_type found = load(current);
  if (found != nullptr && found == &file) {
    current.compare_exchange_strong(found, nullptr, std::memory_order_acq_rel);
  }
}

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

// A temporary file still to be removed, and whether a process this one was
// forked from made it.
struct temporary_file {
  std::string path;
  bool is_inherited = false;
};

// The temporary files still to be removed. The list is never destroyed, so
// that a file closed by a static owner after the end of main still finds it.
std::vector<temporary_file>& temporary_files() {
  static auto* const names = new std::vector<temporary_file>;
  return *names;
}

#ifndef _WIN32
// In a forked child, with the chain's lock held: every open file but the
// standard ones and every temporary name is the parent's.
void mark_inherited() {
  for (file_control_block* file = open_files_head; file != nullptr; file = file->next) {
    if (!file->is_system_file) file->is_inherited = true;
  }
  for (temporary_file& name : temporary_files()) name.is_inherited = true;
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

// The current files' self fields, for the reference forms.
file_type& self_of(file_type file, int line) {
  if (file == nullptr) errors::raise_check_at(errors::check::access, {a_textio, line});
  return file->self;
}

}  // namespace

// ---- Records ----------------------------------------------------------------

std::size_t file_control_block::read(void* buffer, std::size_t length) {
  const std::size_t got = std::fread(buffer, 1, length, stream);
  if (got < length && std::ferror(stream) != 0) raise_file_io(errors::device_error, 1008);
  return got;
}

void file_control_block::write(const void* buffer, std::size_t length) {
  write_bytes(stream, std::string_view(static_cast<const char*>(buffer), length));
}

file_control_block* text_file::fcb_allocate() const {
  return text_streams_internal::allocate<text_file>();
}

void text_file::fcb_free() {
  delete this;
}

// ---- Checks -----------------------------------------------------------------

void check_file_open(file_type file) {
  if (file == nullptr) raise_file_io(errors::status_error, 163);
}

void raise_read_status(file_type file) {
  if (file == nullptr) raise_file_io(errors::status_error, 174);
  raise_file_io(errors::mode_error, 176);
}

void raise_write_status(file_type file) {
  if (file == nullptr) raise_file_io(errors::status_error, 187);
  raise_file_io(errors::mode_error, 189);
}

// ---- Queries ----------------------------------------------------------------

bool is_open(file_type file) {
  return file != nullptr;
}

file_mode mode(file_type file) {
  if (file == nullptr) raise_file_io(errors::status_error, 664);
  return file->mode;
}

std::string_view name(file_type file) {
  if (file == nullptr) raise_file_io(errors::status_error, 677);
  if (file->name.length == 0) return {};
  return {file->name.text.get(), file->name.length - 1};
}

count col(file_type file) {
  check_file_open(file);
  return file->col;
}

count line(file_type file) {
  check_file_open(file);
  return file->line;
}

count page(file_type file) {
  check_file_open(file);
  return file->page;
}

count col() {
  return col(current_output());
}
count line() {
  return line(current_output());
}
count page() {
  return page(current_output());
}

count line_length(file_type file) {
  check_write_status(file);
  return file->line_length;
}

count page_length(file_type file) {
  check_write_status(file);
  return file->page_length;
}

count line_length() {
  return line_length(current_output());
}
count page_length() {
  return page_length(current_output());
}

// ---- Limits -----------------------------------------------------------------

void set_line_length(file_type file, count to) {
  if (to < 0) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 1511});
  check_write_status(file);
  file->line_length = to;
}

void set_page_length(file_type file, count to) {
  if (to < 0) errors::raise_check_at(errors::check::explicit_raise, {a_textio, 1544});
  check_write_status(file);
  file->page_length = to;
}

void set_line_length(count to) {
  set_line_length(current_output(), to);
}
void set_page_length(count to) {
  set_page_length(current_output(), to);
}

// ---- Standard and current files ---------------------------------------------

file_type standard_input() {
  return standard_in;
}
file_type standard_output() {
  return standard_out;
}
file_type standard_error() {
  return standard_err;
}
file_type& standard_input_ref() {
  return standard_in;
}
file_type& standard_output_ref() {
  return standard_out;
}
file_type& standard_error_ref() {
  return standard_err;
}
file_type current_input() {
  return load(current_in);
}
file_type current_output() {
  return load(current_out);
}
file_type current_error() {
  return load(current_err);
}
file_type& current_input_ref() {
  return self_of(load(current_in), 285);
}
file_type& current_output_ref() {
  return self_of(load(current_out), 299);
}
file_type& current_error_ref() {
  return self_of(load(current_err), 271);
}

void set_input(file_type file) {
  check_read_status(file);
  if (file->self != file) file->self = file;
  publish(current_in, file);
}

void set_output(file_type file) {
  check_write_status(file);
  if (file->self != file) file->self = file;
  publish(current_out, file);
}

void set_error(file_type file) {
  check_write_status(file);
  if (file->self != file) file->self = file;
  publish(current_err, file);
}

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

  // The records are whole before they are published. A handle of a
  // standard file that names its record already is not written again, for
  // the threads that read it.
  for (auto [handle, record] : {std::pair{&standard_in, &standard_in_record},
                                {&standard_out, &standard_out_record},
                                {&standard_err, &standard_err_record}}) {
    if (*handle != record) *handle = record;
  }
  publish(current_in, standard_in);
  publish(current_out, standard_out);
  publish(current_err, standard_err);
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

void forget_current_file(const file_control_block& file) {
  text_streams::forget(text_streams::current_in, file);
  text_streams::forget(text_streams::current_out, file);
  text_streams::forget(text_streams::current_err, file);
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

void remember_temporary_file(std::string_view path) {
  try {
    text_streams::temporary_files().push_back({std::string(path)});
  } catch (const std::bad_alloc&) {
    errors::raise_heap_exhausted();
  }
}

bool forget_temporary_file(std::string_view path) {
  auto& names = text_streams::temporary_files();
  const auto found =
      std::find_if(names.begin(), names.end(), [&](const auto& name) { return name.path == path; });
  if (found == names.end()) return false;
  const bool made_here = !found->is_inherited;
  names.erase(found);
  return made_here;
}

void remove_temporary_files() noexcept {
  auto& names = text_streams::temporary_files();
  for (const auto& name : names) {
    if (!name.is_inherited) std::remove(name.path.c_str());
  }
  names.clear();
}

}  // namespace text_streams_internal
