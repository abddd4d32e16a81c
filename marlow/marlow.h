// The card vocabulary: suits, ranks and players with their name tables and
// text I/O instances, a card and a deck of 52 cards.
//
// Everything here is constant or constant-initialised: the name tables and
// the instances are built at compile time and nothing runs at start-up.
#pragma once

#include <array>
#include <cstdint>

#include "enum_io/enumeration_io.h"
#include "enum_io/name_table.h"
#include "errors/location.h"

namespace marlow {

// Each declaration gives the enumeration (positions from 0, 8 bits), its name
// table `<type>_names` and its instance; the place names the instance in its
// data_error messages.
ENUM_IO_ENUMERATION(mysuit, suit_io, "marlow:21", clubs, diamonds, hearts, spades);
ENUM_IO_ENUMERATION(myrank, rank_io, "marlow:22", two, three, four, five, six, seven, eight, nine,
                    ten, jack, queen, king, ace);
ENUM_IO_ENUMERATION(player, player_io, "marlow:23", playerone, playertwo, tie);

// A suit and a rank. Creating one assigns nothing: its fields hold no value
// until they are assigned.
struct card {
  mysuit suit;
  myrank rank;
};

// 52 cards numbered 1 to 52; creating one assigns nothing. An index outside
// 1 .. 52 raises constraint_error "marlow index check failed".
struct deck {
  static constexpr int first = 1;
  static constexpr int last = 52;

  std::array<card, last> cards;

  card& operator[](int index) { return cards[offset(index)]; }
  const card& operator[](int index) const { return cards[offset(index)]; }

 private:
  static std::size_t offset(int index) {
    if (index < first || index > last) index_check_failed();
    return static_cast<std::size_t>(index - first);
  }
  // Raises the index check from the code that indexed; out of line, so that
  // indexing stays small.
  [[noreturn, gnu::noinline]] static void index_check_failed();
};

// The conversions and their helpers, as the vocabulary offers them.
using enum_io::image_enumeration_16;
using enum_io::image_enumeration_32;
using enum_io::image_enumeration_8;
using enum_io::normalize_string;
using enum_io::to_upper;
using enum_io::value_enumeration_16;
using enum_io::value_enumeration_32;
using enum_io::value_enumeration_8;

// The field width and letter-case setting of the writers.
using enum_io::field;
using enum_io::type_set;

}  // namespace marlow
