/*
 * Copies a text file's counters and flags into a value that stays as it was when the file moves
 * on, and prints it.
 */
#include "tests/support/file_position.h"

namespace test_support {

position position_of(const text_streams::text_file* file) {
  return {file->page, file->line, file->col, file->before_lm, file->before_lm_pm};
}

std::ostream& operator<<(std::ostream& out, const position& p) {
  out << "page " << p.page << ", line " << p.line << ", col " << p.col;
  if (p.before_lm) out << ", before_lm";
  if (p.before_lm_pm) out << ", before_lm_pm";
  return out;
}

}  // namespace test_support
