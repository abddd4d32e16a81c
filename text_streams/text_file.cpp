// The text file record, the standard and current files, the checks, queries
// and limits, and the chain of open files.
#include "text_streams/text_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "errors/errors.h"
#include "text_streams/internal/files.h"
#include "text_streams/text_io.h"

namespace text_streams {
namespace {

constexpr const char* kFileIoUnit = "s-fileio";
constexpr const char* kTextIoUnit = "a-textio";

// The records of the three standard files live for the whole run; they are
// never allocated or released by this layer.
constinit text_file standard_in_record;
constinit text_file standard_out_record;
constinit text_file standard_err_record;

constinit file_type standard_in = nullptr;
constinit file_type standard_out = nullptr;
constinit file_type standard_err = nullptr;
constinit file_type current_in = nullptr;
constinit file_type current_out = nullptr;
constinit file_type current_err = nullptr;

constinit file_control_block* open_files_head = nullptr;

[[noreturn]] void raise_io(const errors::error_kind& kind, int line) {
  errors::raise_with_location_and_msg(kind, kFileIoUnit, line);
}

bool is_chained(const file_control_block& file) {
  return file.prev != nullptr || open_files_head == &file;
}

// Resets a static record to the text_file defaults.
void set_defaults(text_file& file) {
  file.stream = nullptr;
  file.name = {};
  file.form = {};
  file.mode = file_mode::in_file;
  file.is_regular_file = false;
  file.is_temporary_file = false;
  file.is_system_file = false;
  file.is_text_file = false;
  file.shared_status = shared_status_type::none;
  file.access_method = 'T';
  file.next = nullptr;
  file.prev = nullptr;
  file.page = 1;
  file.line = 1;
  file.col = 1;
  file.line_length = 0;
  file.page_length = 0;
  file.self = nullptr;
  file.before_lm = false;
  file.before_lm_pm = false;
}

// `stored_name` holds the name and its NUL.
void open_standard_file(text_file& file, std::FILE* stream, std::string_view stored_name,
                        file_mode mode) {
  file.stream = stream;
  file.name =
      text_streams_internal::make_owned_string(stored_name.substr(0, stored_name.size() - 1), true);
  file.form = {};
  file.mode = mode;
  file.is_regular_file = text_streams_internal::is_regular_stream(stream);
  file.is_temporary_file = false;
  file.is_system_file = true;
  file.is_text_file = true;
  file.access_method = 'T';
  file.self = &file;
}

// The current files' self fields, for the reference forms.
file_type& self_of(file_type file, int line) {
  if (file == nullptr) errors::rcheck<0>(kTextIoUnit, line);
  return file->self;
}

}  // namespace

// ---- Records ----------------------------------------------------------------

std::size_t file_control_block::read(void* buffer, std::size_t length) {
  const std::size_t got = std::fread(buffer, 1, length, stream);
  if (got < length && std::ferror(stream) != 0) raise_io(errors::device_error, 1008);
  return got;
}

void file_control_block::write(const void* buffer, std::size_t length) {
  if (length != 0 && std::fwrite(buffer, length, 1, stream) != 1) {
    raise_io(errors::device_error, 1083);
  }
}

file_control_block* text_file::fcb_allocate() const {
  return text_streams_internal::allocate_text_file();
}

void text_file::fcb_free() {
  delete this;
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
  return current_in;
}
file_type current_output() {
  return current_out;
}
file_type current_error() {
  return current_err;
}
file_type& current_input_ref() {
  return self_of(current_in, 285);
}
file_type& current_output_ref() {
  return self_of(current_out, 299);
}
file_type& current_error_ref() {
  return self_of(current_err, 271);
}

void set_input(file_type file) {
  check_read_status(file);
  current_in = file;
}

void set_output(file_type file) {
  check_write_status(file);
  current_out = file;
}

void set_error(file_type file) {
  check_write_status(file);
  current_err = file;
}

// ---- Checks -----------------------------------------------------------------

void check_file_open(file_type file) {
  if (file == nullptr) raise_io(errors::status_error, 163);
}

void check_read_status(file_type file) {
  if (file == nullptr) raise_io(errors::status_error, 174);
  if (file->mode > file_mode::inout_file) raise_io(errors::mode_error, 176);
}

void check_write_status(file_type file) {
  if (file == nullptr) raise_io(errors::status_error, 187);
  if (file->mode == file_mode::in_file) raise_io(errors::mode_error, 189);
}

// ---- Queries ----------------------------------------------------------------

bool is_open(file_type file) {
  return file != nullptr;
}

file_mode mode(file_type file) {
  if (file == nullptr) raise_io(errors::status_error, 664);
  return file->mode;
}

std::string_view name(file_type file) {
  if (file == nullptr) raise_io(errors::status_error, 677);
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
  return col(current_out);
}
count line() {
  return line(current_out);
}
count page() {
  return page(current_out);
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
  return line_length(current_out);
}
count page_length() {
  return page_length(current_out);
}

// ---- Limits -----------------------------------------------------------------

void set_line_length(file_type file, count to) {
  if (to < 0) errors::rcheck<4>(kTextIoUnit, 1511);
  check_write_status(file);
  file->line_length = to;
}

void set_page_length(file_type file, count to) {
  if (to < 0) errors::rcheck<4>(kTextIoUnit, 1544);
  check_write_status(file);
  file->page_length = to;
}

void set_line_length(count to) {
  set_line_length(current_out, to);
}
void set_page_length(count to) {
  set_page_length(current_out, to);
}

// ---- Chain ------------------------------------------------------------------

file_control_block* open_files() {
  return open_files_head;
}

void chain_file(file_control_block& file) {
  file.next = open_files_head;
  file.prev = nullptr;
  if (open_files_head != nullptr) open_files_head->prev = &file;
  open_files_head = &file;
}

void unchain_file(file_control_block& file) {
  if (!is_chained(file)) return;
  if (file.prev == nullptr) {
    open_files_head = file.next;
  } else {
    file.prev->next = file.next;
  }
  if (file.next != nullptr) file.next->prev = file.prev;
  file.next = nullptr;
  file.prev = nullptr;
}

// ---- Start-up ---------------------------------------------------------------

void init_standard_files() {
  // A second start-up (tests do it) first takes the records out of the chain,
  // so that resetting their links cannot cut it.
  for (text_file* record : {&standard_err_record, &standard_in_record, &standard_out_record}) {
    if (is_chained(*record)) unchain_file(*record);
  }

  set_defaults(standard_err_record);
  set_defaults(standard_in_record);
  set_defaults(standard_out_record);
  standard_in = &standard_in_record;
  standard_out = &standard_out_record;
  standard_err = &standard_err_record;
  current_in = standard_in;
  current_out = standard_out;
  current_err = standard_err;

  open_standard_file(standard_err_record, stderr, std::string_view("*stderr", 8),
                     file_mode::out_file);
  open_standard_file(standard_in_record, stdin, std::string_view("*stdin", 7), file_mode::in_file);
  open_standard_file(standard_out_record, stdout, std::string_view("*stdout", 8),
                     file_mode::out_file);
  chain_file(standard_in_record);
  chain_file(standard_out_record);
  chain_file(standard_err_record);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// A file that is closed stops being a current file.
void text_file::fcb_close() {
  if (current_in == this) current_in = nullptr;
  if (current_out == this) current_out = nullptr;
  if (current_err == this) current_err = nullptr;
  terminate_line(this);
}

}  // namespace text_streams

namespace text_streams_internal {

void raise_counter_overflow(counter which) {
  const int line = which == counter::col ? 2201 : which == counter::line ? 2202 : 2203;
  errors::rcheck<10>("a-textio", line);
}

text_streams::owned_string make_owned_string(std::string_view text, bool count_nul) {
  text_streams::owned_string result;
  result.text.reset(new (std::nothrow) char[text.size() + 1]);
  if (result.text == nullptr) errors::raise_heap_exhausted();
  std::copy(text.begin(), text.end(), result.text.get());
  result.text[text.size()] = '\0';
  result.length = text.size() + (count_nul ? 1 : 0);
  return result;
}

text_file* allocate_text_file() {
  auto* file = new (std::nothrow) text_file;
  if (file == nullptr) errors::raise_heap_exhausted();
  return file;
}

bool is_regular_stream(std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat status;
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

file_type open_stream(std::FILE* stream, file_mode mode, bool is_regular_file,
                      std::string_view name, shared_status_type shared) {
  text_file* file = allocate_text_file();
  try {
    file->name = make_owned_string(name, true);
  } catch (...) {
    delete file;
    throw;
  }
  file->stream = stream;
  file->mode = mode;
  file->is_regular_file = is_regular_file;
  file->is_text_file = true;
  file->shared_status = shared;
  file->access_method = 'T';
  file->self = file;
  text_streams::chain_file(*file);
  return file;
}

}  // namespace text_streams_internal
