/*
 * Gives errors as text, takes and prints snapshots of a text file's counters, and writes whole
 * buffers to a descriptor. The functions share no state.
 */
#include "tests/support/kit.h"

#include <unistd.h>

namespace test_support {

std::string error_text(const errors::raised_error& e) {
  return std::string(e.id->name()) + " : " + std::string(e.message());
}

std::string error_text(const errors::raised_exception& e) {
  return error_text(e.occurrence());
}

std::string short_error_text(const errors::raised_exception& e) {
  std::string_view kind = e.kind().name();
  // In "BASIS.IO_EXCEPTIONS.END_ERROR" the last dot is at index 19, so 20 characters go and
  // "END_ERROR" stays.
  kind.remove_prefix(kind.rfind('.') + 1);  // npos + 1 == 0 keeps a plain name
  return std::string(kind) + " " + std::string(e.message());
}

position position_of(const text_streams::text_file* file) {
  return {file->page, file->line, file->col, file->before_lm, file->before_lm_pm};
}

std::ostream& operator<<(std::ostream& out, const position& p) {
  out << "page " << p.page << ", line " << p.line << ", col " << p.col;
  if (p.before_lm) out << ", before_lm";
  if (p.before_lm_pm) out << ", before_lm_pm";
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  // Empty input makes no call and counts as written. A failure midway leaves the earlier pieces
  // written.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace test_support
