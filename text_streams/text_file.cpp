// The text file record (text_file.h): its byte-stream access and allocation;
// the standard and current files, the checks, the queries and the limits. The
// chain of open files and the start-up of the standard files, which chains
// them, are open_files.cpp's.
#include "text_streams/text_file.h"

#include <atomic>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/held_stream.h"
#include "text_streams/internal/files.h"

namespace text_streams {
namespace {

[[noreturn]] void raise_file_io(const errors::error_kind& kind, int line) {
  errors::raise_at(kind, {s_fileio, line});
}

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

// The current files' self fields, for the reference forms.
file_type& self_of(file_type file, int line) {
  if (file == nullptr) errors::raise_check_at(errors::check::access, {a_textio, line});
  return file->self;
}

}  // namespace

// ---- Records ----------------------------------------------------------------

std::size_t file_control_block::read(void* buffer, std::size_t length) {
  auto* const bytes = static_cast<char*>(buffer);
  std::size_t got = 0;
  for (;;) {
    got += std::fread(bytes + got, 1, length - got, stream);
    if (got == length || std::ferror(stream) == 0) return got;
    // Once bytes were read, a non-blocking stream is waited for, as every
    // operation that took bytes of its item is.
    if (!stream_calls::interrupted(stream) && !(got > 0 && stream_calls::waited_for_data(stream))) {
      break;
    }
  }
  // The next read tries the stream again.
  std::clearerr(stream);
  raise_file_io(errors::device_error, 1008);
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

}  // namespace text_streams

namespace text_streams_internal {

void publish_standard_files(text_file& in, text_file& out, text_file& err) {
  // A handle of a standard file that names its record already is not written
  // again, for the threads that read it.
  for (auto [handle, record] : {std::pair{&text_streams::standard_in, &in},
                                {&text_streams::standard_out, &out},
                                {&text_streams::standard_err, &err}}) {
    if (*handle != record) *handle = record;
  }
  text_streams::publish(text_streams::current_in, &in);
  text_streams::publish(text_streams::current_out, &out);
  text_streams::publish(text_streams::current_err, &err);
}

void forget_current_file(const file_control_block& file) {
  text_streams::forget(text_streams::current_in, file);
  text_streams::forget(text_streams::current_out, file);
  text_streams::forget(text_streams::current_err, file);
}

}  // namespace text_streams_internal
