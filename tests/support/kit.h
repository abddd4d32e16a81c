// Helpers that the tests, the benchmarks and the fuzz targets share: an error
// as text, a text file's counters, and writing all of a buffer to a
// descriptor.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "text_streams/text_file.h"

namespace test_support {

// "BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409": the kind's full name and
// the message.
std::string error_text(const errors::raised_error& e);
std::string error_text(const errors::raised_exception& e);
// "END_ERROR a-textio:409": the last part of the kind's name and the message.
std::string short_error_text(const errors::raised_exception& e);

// The counters and look-ahead flags of a text file.
struct position {
  text_streams::count page = 0, line = 0, col = 0;
  bool before_lm = false, before_lm_pm = false;
  bool operator==(const position&) const = default;
};
position position_of(const text_streams::text_file* file);
// "page 1, line 2, col 3", then ", before_lm" and ", before_lm_pm" when set.
std::ostream& operator<<(std::ostream& out, const position& p);

// Writes all of `bytes` to descriptor `fd`, piece by piece as the writes
// take them; false when a write fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace test_support
