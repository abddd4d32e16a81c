// The index of a name table: an open-addressing hash set of its names, built
// at compile time with the table, that finds the position a word spells after
// a few comparisons, whatever the number of names and however alike they are.
//
// A name hashes four characters at a time with bit 5 of each cleared: a
// letter and its capital fold alike, so a word hashes as its upper-case name
// does without being upper-cased first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "enum_io/conversions.h"

namespace enum_io_internal {

// The four characters at `text`, the first in the low byte; at run time one
// load.
constexpr std::uint32_t load4(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// One step of the hash over four folded characters (a rotate, a xor, a
// multiply: the top bits end up depending on every bit).
constexpr std::uint32_t hash_step(std::uint32_t hash, std::uint32_t chars) {
  return (((hash << 5) | (hash >> 27)) ^ (chars & 0xDFDFDFDFu)) * 0x9E3779B9u;
}

// The hash of `length` (>= 1) characters at `text`, four at a time: the
// last four overlap the ones before when the length is no multiple of four,
// and one to three characters are taken as the first, middle and last.
constexpr std::uint32_t hash_name(const char* text, std::size_t length) {
  std::uint32_t hash = hash_step(0, static_cast<std::uint32_t>(length));
  if (length < 4) {
    return hash_step(
        hash, static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(text[length / 2])) << 8 |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(text[length - 1])) << 16);
  }
  for (std::size_t i = 0; i + 4 < length; i += 4) hash = hash_step(hash, load4(text + i));
  return hash_step(hash, load4(text + length - 4));
}
constexpr std::uint32_t hash_name(std::string_view name) {
  return hash_name(name.data(), name.size());
}

// The slots of a set of `count` names: a power of two at least twice the
// count, so that a search meets a free slot after two probes on average. A
// name's first probe is its hash's top bits; the next ones follow in turn.
struct name_hash_shape {
  std::size_t slots;
  int shift;  // 32 - log2(slots)

  static constexpr name_hash_shape for_count(std::size_t count) {
    name_hash_shape shape{2, 31};
    while (shape.slots < 2 * count && shape.shift > 0) {
      shape.slots *= 2;
      --shape.shift;
    }
    return shape;
  }
  constexpr std::size_t home(std::uint32_t hash) const { return hash >> shift; }
  constexpr std::size_t after(std::size_t slot) const { return (slot + 1) & (slots - 1); }
};

// Enters position `pos`, whose name hashes to `hash`, in `slots` (position +
// 1 per slot, 0 when free). False, and nothing entered, when a name there
// is the same: `same(other)` says whether the name at `other` is.
template <typename Slots, typename Same>
constexpr bool enter_name(Slots& slots, const name_hash_shape& shape, std::uint32_t hash,
                          std::size_t pos, Same same) {
  std::size_t s = shape.home(hash);
  for (; slots[s] != 0; s = shape.after(s))
    if (same(static_cast<std::size_t>(slots[s] - 1))) return false;
  slots[s] = static_cast<std::remove_cvref_t<decltype(slots[s])>>(pos + 1);
  return true;
}

// Whether the `n` (>= 1) bytes at `a` and at `b` are the same: four at a
// time with an overlapping last four, or one to three as the first, middle
// and last. Run time only.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto four = [](const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  if (n < 4) return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
  for (std::size_t i = 0; i + 4 < n; i += 4) {
    if (four(a + i) != four(b + i)) return false;
  }
  return four(a + n - 4) == four(b + n - 4);
}

// Whether four characters of a word (`word`, first in the low byte) spell
// four of a name (`name`) that is in upper case and ASCII: each byte is the
// name's, or differs from it in bit 5 alone where the name has a letter (the
// word has the small letter there).
inline bool spells_four(std::uint32_t word, std::uint32_t name) {
  const std::uint32_t differ = word ^ name;
  if ((differ & ~0x20202020u) != 0) return false;
  // Per byte, bit 7 where the name's byte with bit 5 set is 'a' .. 'z': the
  // sums stay within each byte, as every byte is below 128.
  const std::uint32_t small = name | 0x20202020u;
  const std::uint32_t letters = (small + 0x1F1F1F1Fu) & ~(small + 0x05050505u) & 0x80808080u;
  return (differ & ~(letters >> 2)) == 0;
}

// spells (conversions.h) for a name of the table's own: four characters at a
// time, with an overlapping last four, where the name is an identifier (in
// upper case, ASCII) of four characters or more; character by character
// otherwise. Run time only.
inline bool spells_name(std::string_view word, std::string_view name) {
  const std::size_t n = word.size();
  if (n != name.size()) return false;
  if (n < 4 || word[0] == '\'' || name[0] == '\'') return enum_io::spells(word, name);
  const auto four = [](const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  for (std::size_t i = 0; i + 4 < n; i += 4) {
    if (!spells_four(four(word.data() + i), four(name.data() + i))) return false;
  }
  return spells_four(four(word.data() + n - 4), four(name.data() + n - 4));
}

// The position of the first name of `word`'s probe sequence in `table` that
// `matches(word, name)`, or -1. The word is hashed once; a free slot ends
// the sequence; nothing is copied.
template <const auto& table, typename Matches>
int probe_names(std::string_view word, Matches matches) {
  constexpr auto shape = table.index_shape;
  if (word.empty() || word.size() > static_cast<std::size_t>(table.longest)) return -1;
  for (std::size_t s = shape.home(hash_name(word));; s = shape.after(s)) {
    const std::size_t entry = table.slots[s];
    if (entry == 0) return -1;
    const int pos = static_cast<int>(entry - 1);
    if (matches(word, table.name(pos))) return pos;
  }
}

}  // namespace enum_io_internal

namespace enum_io {

// The position of the name that `word` spells (see `spells`) in `table`, or
// -1. The word is hashed once and compared only with the names of its probe
// sequence, which a free slot ends; nothing is copied.
template <const auto& table>
int find_name(std::string_view word) {
  return enum_io_internal::probe_names<table>(word, [](std::string_view w, std::string_view name) {
    return enum_io_internal::spells_name(w, name);
  });
}

// find_name for a word as the file scanner stores it: in upper case, or a
// character literal as written. It is compared with the names as it stands,
// a few bytes at a time, not character by character through the case map;
// a word in any other letter case finds no name.
template <const auto& table>
int find_upper_name(std::string_view word) {
  return enum_io_internal::probe_names<table>(word, [](std::string_view w, std::string_view name) {
    return name.size() == w.size() && enum_io_internal::same_bytes(w.data(), name.data(), w.size());
  });
}

}  // namespace enum_io
