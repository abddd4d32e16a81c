// The data every comparison runs on: rank names in mixed letter case, the
// same for the library and for the code a C++ user would write instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "marlow/marlow.h"

namespace bench {

// The number of names in a pass.
inline constexpr int name_count = 100'000;

// The upper-case name of `rank`.
std::string_view rank_name(marlow::myrank rank);

// `count` ranks in a fixed pseudo-random order.
std::vector<marlow::myrank> ranks(int count);

// The names of `ranks` in mixed letter case, each followed by one of the
// separators: blanks, tabs and line feeds for a file, blanks and tabs for a
// string (where a line feed ends no word).
std::string file_text(const std::vector<marlow::myrank>& ranks);
std::string string_text(const std::vector<marlow::myrank>& ranks);

// The words of `text` (separated by blanks, tabs and line feeds).
std::vector<std::string_view> words(std::string_view text);

// Writes `text` to `path`.
void write_file(const std::string& path, std::string_view text);

}  // namespace bench
