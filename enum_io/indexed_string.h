// A bounded view of a character string that keeps its own index range.
//
// Strings of this library are numbered from any positive first index, as in
// "characters 10 to 16"; a result such as `last` is an index in that range.
// The view never owns its characters.
#pragma once

#include <cassert>
#include <climits>
#include <cstddef>
#include <span>
#include <string_view>

namespace enum_io_internal {
// A bound that no string of this library may have: constraint_error
// "enum_io range check failed".
[[noreturn]] void raise_bad_bounds();
}  // namespace enum_io_internal

namespace enum_io {

// Characters numbered `first` to `last`; `data` holds character `first`.
// The range is empty when last = first - 1.
template <typename Char>
class basic_indexed_string {
 public:
  // Requires 1 <= first and first - 1 <= last; raises constraint_error
  // "enum_io range check failed" otherwise.
  constexpr basic_indexed_string(Char* data, int first, int last)
      : data_(data), first_(first), last_(last) {
    if (first < 1 || last < first - 1) enum_io_internal::raise_bad_bounds();
  }
  // The characters of `chars` numbered from `first`; a span too long for
  // that numbering raises as above.
  constexpr basic_indexed_string(std::span<Char> chars, int first = 1)
      : basic_indexed_string(chars.data(), first, last_index(chars.size(), first)) {}

  constexpr Char* data() const { return data_; }
  constexpr int first() const { return first_; }
  constexpr int last() const { return last_; }
  constexpr int length() const { return last_ - first_ + 1; }
  constexpr bool empty() const { return last_ < first_; }

  // Character `index`, which must lie in first .. last.
  constexpr Char& operator[](int index) const {
    assert(index >= first_ && index <= last_);
    return data_[index - first_];
  }
  constexpr std::string_view view() const { return {data_, static_cast<std::size_t>(length())}; }
  // Characters from .. to of this string, keeping their indices; the range
  // must lie inside this one or be empty just after from - 1.
  constexpr basic_indexed_string slice(int from, int to) const {
    assert(from >= first_ && to <= last_ && to >= from - 1);
    return {data_ + (from - first_), from, to};
  }

 private:
  static constexpr int last_index(std::size_t size, int first) {
    if (first < 1 || size > static_cast<std::size_t>(INT_MAX - first) + 1) {
      enum_io_internal::raise_bad_bounds();
    }
    return first - 1 + static_cast<int>(size);
  }

  Char* data_;
  int first_;
  int last_;
};

// A string that is written into.
using indexed_string = basic_indexed_string<char>;

// A string that is only read; a std::string_view is numbered from 1.
class const_indexed_string : public basic_indexed_string<const char> {
 public:
  constexpr const_indexed_string(const char* data, int first, int last)
      : basic_indexed_string<const char>(data, first, last) {}
  constexpr const_indexed_string(basic_indexed_string<const char> s)
      : basic_indexed_string<const char>(s) {}
  constexpr const_indexed_string(indexed_string s)
      : basic_indexed_string<const char>(s.data(), s.first(), s.last()) {}
  constexpr const_indexed_string(std::string_view s, int first = 1)
      : basic_indexed_string<const char>(std::span<const char>(s.data(), s.size()), first) {}
  constexpr const_indexed_string(const char* s) : const_indexed_string(std::string_view(s)) {}
};

}  // namespace enum_io
