// The conversions between a value's position and its name.
#include "enum_io/conversions.h"

#include "errors/location.h"

namespace {

// The source units of the conversions' location messages: the search of a
// name and the word's bounds.
constexpr const char* s_valenu = "s-valenu";
constexpr const char* s_valuti = "s-valuti";

}  // namespace

namespace enum_io_internal {

void raise_bad_position() {
  errors::raise_check_at(errors::check::index, {s_valenu, 0});
}

}  // namespace enum_io_internal

namespace enum_io {

namespace {

// The name at `pos`: names[offsets[pos] .. offsets[pos + 1] - 1], empty when
// the second entry is not above the first. A position or entry outside the
// table raises rather than read past it.
template <typename Offset>
std::string_view name_at(int pos, std::string_view names, std::span<const Offset> offsets) {
  if (pos < 0 || static_cast<std::size_t>(pos) + 1 >= offsets.size()) {
    enum_io_internal::raise_bad_position();
  }
  const std::uint64_t start = offsets[static_cast<std::size_t>(pos)];
  const std::uint64_t next = offsets[static_cast<std::size_t>(pos) + 1];
  if (next <= start) return {};
  if (start < 1 || next - 1 > names.size()) enum_io_internal::raise_bad_position();
  return names.substr(start - 1, next - start);
}

template <typename Offset>
std::string image_enumeration(int pos, std::string_view names, std::span<const Offset> offsets) {
  return std::string(name_at(pos, names, offsets));
}

// Searches positions 0 .. num in order for the name that the word of `text`
// spells, comparing in place.
template <typename Offset>
int value_enumeration(std::string_view names, std::span<const Offset> offsets, int num,
                      std::string_view text, int no_match_line) {
  const std::string_view word = word_of(text);
  for (int j = 0; j <= num && static_cast<std::size_t>(j) + 1 < offsets.size(); ++j) {
    if (spells(word, name_at(j, names, offsets))) return j;
  }
  errors::raise_check_at(errors::check::explicit_raise, {s_valenu, no_match_line});
}

}  // namespace

std::string image_enumeration_8(int pos, std::string_view names,
                                std::span<const std::uint8_t> offsets) {
  return image_enumeration(pos, names, offsets);
}
std::string image_enumeration_16(int pos, std::string_view names,
                                 std::span<const std::uint16_t> offsets) {
  return image_enumeration(pos, names, offsets);
}
std::string image_enumeration_32(int pos, std::string_view names,
                                 std::span<const std::uint32_t> offsets) {
  return image_enumeration(pos, names, offsets);
}

int value_enumeration_8(std::string_view names, std::span<const std::uint8_t> offsets, int num,
                        std::string_view text) {
  return value_enumeration(names, offsets, num, text, 75);
}
int value_enumeration_16(std::string_view names, std::span<const std::uint16_t> offsets, int num,
                         std::string_view text) {
  return value_enumeration(names, offsets, num, text, 114);
}
int value_enumeration_32(std::string_view names, std::span<const std::uint32_t> offsets, int num,
                         std::string_view text) {
  return value_enumeration(names, offsets, num, text, 153);
}

std::string_view word_of(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    errors::raise_check_at(errors::check::explicit_raise, {s_valuti, 59});
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

word_bounds normalize_string(indexed_string s) {
  const std::string_view text = s.view();
  const std::string_view word = word_of(text);
  // Offsets from first rather than indices, so that nothing steps past INT_MAX.
  const int first = s.first() + static_cast<int>(word.data() - text.data());
  const int length = static_cast<int>(word.size());
  if (s[first] != '\'') {
    for (int i = 0; i < length; ++i) s[first + i] = latin_1::to_upper_case(s[first + i]);
  }
  return {first, first + (length - 1)};
}

}  // namespace enum_io
