// A string literal usable as a template argument: the list of a vocabulary
// given inline, the place an instance is declared at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace enum_io {

// A string literal usable as a template argument.
template <std::size_t N>
struct fixed_string {
  char text[N];

  constexpr fixed_string(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace enum_io
