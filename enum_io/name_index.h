// The index of a name table: an open-addressing hash set of its names, built
// at compile time with the table, that finds the position a word spells after
// a few comparisons, whatever the number of names and however alike they are.
//
// A name hashes with each character's bit 5 cleared (32-bit FNV-1a over the
// folded characters): a letter and its capital fold alike, so a word hashes
// as its upper-case name does without being upper-cased first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "enum_io/conversions.h"

namespace enum_io {
namespace enum_io_internal {

inline constexpr std::uint32_t hash_basis = 2166136261u;
inline constexpr std::uint32_t hash_prime = 16777619u;
inline constexpr unsigned hash_fold = 0xDFu;

// The hash of `length` characters at `text`.
constexpr std::uint32_t hash_name(const char* text, std::size_t length) {
  std::uint32_t hash = hash_basis;
  for (std::size_t i = 0; i < length; ++i)
    hash = (hash ^ (static_cast<unsigned char>(text[i]) & hash_fold)) * hash_prime;
  return hash;
}
constexpr std::uint32_t hash_name(std::string_view name) {
  return hash_name(name.data(), name.size());
}

// The slots of a set of `count` names: a power of two at least twice the
// count, so that a search meets a free slot after two probes on average. A
// name's first probe is the top bits of its hash times 2^32 / phi, which
// spreads names that differ in their last characters only; the next probes
// follow in turn.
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
  constexpr std::size_t home(std::uint32_t hash) const {
    return static_cast<std::uint32_t>(hash * 2654435769u) >> shift;
  }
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

}  // namespace enum_io_internal

// The position of the name that `word` spells (see `spells`) in `table`, or
// -1. The word is hashed once and compared only with the names of its probe
// sequence, which a free slot ends; nothing is copied.
template <const auto& table>
int find_name(std::string_view word) {
  constexpr auto shape = table.index_shape;
  if (word.empty() || word.size() > static_cast<std::size_t>(table.longest)) return -1;
  for (std::size_t s = shape.home(enum_io_internal::hash_name(word));; s = shape.after(s)) {
    const std::size_t entry = table.slots[s];
    if (entry == 0) return -1;
    const int pos = static_cast<int>(entry - 1);
    if (spells(word, table.name(pos))) return pos;
  }
}

}  // namespace enum_io
