// The text file record and its defaults, the checks, the queries and the
// limits.
#include "text_streams/text_file.h"

#include <memory>
#include <new>

#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/held_stream.h"
#include "text_streams/internal/files.h"

namespace text_streams {
namespace {

[[noreturn]] void raise_file_io(const errors::error_kind& kind, int line) {
  errors::raise_at(kind, {s_fileio, line});
}

}  // namespace

// ---- Records ----------------------------------------------------------------

std::size_t file_control_block::read(void* buffer, std::size_t length) {
  const std::size_t got = std::fread(buffer, 1, length, stream);
  if (got < length && std::ferror(stream) != 0) raise_file_io(errors::device_error, 1008);
  return got;
}

void file_control_block::write(const void* buffer, std::size_t length) {
  const std::string_view bytes(static_cast<const char*>(buffer), length);
  if (!held_stream(stream).write(bytes)) raise_file_io(errors::device_error, 1083);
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

}  // namespace text_streams

namespace text_streams_internal {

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

}  // namespace text_streams_internal
