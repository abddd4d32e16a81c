// Where a text file stands: its counters and look-ahead flags, as the tests
// compare and print them.
#pragma once

#include <ostream>

#include "text_streams/text_file.h"

namespace test_support {

struct position {
  text_streams::count page = 0, line = 0, col = 0;
  bool before_lm = false, before_lm_pm = false;
  bool operator==(const position&) const = default;
};
position position_of(const text_streams::text_file* file);
// "page 1, line 2, col 3", then ", before_lm" and ", before_lm_pm" when set.
std::ostream& operator<<(std::ostream& out, const position& p);

}  // namespace test_support
