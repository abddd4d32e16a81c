// Character classes and case maps of the Latin-1 set, as 256-entry tables
// built at compile time.
//
// A character read from a file is a code 0 .. 255 or EOF; EOF (and any other
// code outside 0 .. 255) belongs to no class. A `char` is taken as its
// unsigned code, so '\xC9' is the letter 201.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace enum_io::latin_1 {

// Bits of char_map.
inline constexpr std::uint8_t blank_bit = 1;        // 32, 9
inline constexpr std::uint8_t lower_bit = 2;        // small letters
inline constexpr std::uint8_t upper_bit = 4;        // capital letters
inline constexpr std::uint8_t digit_bit = 8;        // 48 .. 57
inline constexpr std::uint8_t underscore_bit = 16;  // 95
inline constexpr std::uint8_t apostrophe_bit = 32;  // 39
inline constexpr std::uint8_t graphic_bit = 64;     // 32 .. 126, 128 .. 255

// The one rule of letter case: the small letters that have a capital, each
// 32 above it (a .. z, 224 .. 246, 248 .. 254). 223 (sharp s) and 255 (y
// diaeresis) are small letters with no capital. The classes and both case
// maps below follow from it.
constexpr bool has_capital(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254);
}
constexpr bool is_capital(int c) {
  return c + 32 < 256 && has_capital(c + 32);
}

// The class bits of every code.
inline constexpr std::array<std::uint8_t, 256> char_map = [] {
  std::array<std::uint8_t, 256> map{};
  auto mark = [&map](int from, int to, std::uint8_t bit) {
    for (int c = from; c <= to; ++c) map[static_cast<std::size_t>(c)] |= bit;
  };
  mark(32, 32, blank_bit);
  mark(9, 9, blank_bit);
  for (int c = 0; c < 256; ++c) {
    if (has_capital(c) || c == 223 || c == 255) mark(c, c, lower_bit);
    if (is_capital(c)) mark(c, c, upper_bit);
  }
  mark('0', '9', digit_bit);
  mark('_', '_', underscore_bit);
  mark('\'', '\'', apostrophe_bit);
  mark(32, 126, graphic_bit);
  mark(128, 255, graphic_bit);
  return map;
}();

// Small letters to capitals: 97 .. 122, 224 .. 246 and 248 .. 254 lose 32;
// every other code maps to itself.
inline constexpr std::array<unsigned char, 256> upper_case_map = [] {
  std::array<unsigned char, 256> map{};
  for (int c = 0; c < 256; ++c)
    map[static_cast<std::size_t>(c)] = static_cast<unsigned char>(has_capital(c) ? c - 32 : c);
  return map;
}();

// The inverse of upper_case_map on the same codes.
inline constexpr std::array<unsigned char, 256> lower_case_map = [] {
  std::array<unsigned char, 256> map{};
  for (int c = 0; c < 256; ++c)
    map[static_cast<std::size_t>(c)] = static_cast<unsigned char>(is_capital(c) ? c + 32 : c);
  return map;
}();

// A character as the classes take it: a code (or EOF) as it is, a char as
// its unsigned code.
struct code {
  int value;
  constexpr code(int ch) : value(ch) {}
  constexpr code(char c) : value(static_cast<unsigned char>(c)) {}
};

constexpr bool has(code ch, std::uint8_t bits) {
  return ch.value >= 0 && ch.value < 256 &&
         (char_map[static_cast<std::size_t>(ch.value)] & bits) != 0;
}

// The classes of a code (or EOF) or of a char.
constexpr bool is_blank(code ch) {
  return has(ch, blank_bit);
}
constexpr bool is_letter(code ch) {
  return has(ch, lower_bit | upper_bit);
}
constexpr bool is_digit(code ch) {
  return has(ch, digit_bit);
}
constexpr bool is_underscore(code ch) {
  return has(ch, underscore_bit);
}
constexpr bool is_apostrophe(code ch) {
  return has(ch, apostrophe_bit);
}
constexpr bool is_graphic(code ch) {
  return has(ch, graphic_bit);
}

constexpr char to_upper_case(char c) {
  return static_cast<char>(upper_case_map[static_cast<unsigned char>(c)]);
}
constexpr char to_lower_case(char c) {
  return static_cast<char>(lower_case_map[static_cast<unsigned char>(c)]);
}

}  // namespace enum_io::latin_1
