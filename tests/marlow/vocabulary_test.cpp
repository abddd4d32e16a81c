// The card vocabulary: positions, name tables, conversions, card and deck.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "marlow/marlow.h"
#include "tests/support/raises.h"

namespace {

using namespace marlow;

// Pins down the positions, name tables, text conversions and storage layout of the card types.
// Each table joins its names into one string and marks their bounds with offsets; the conversions
// use both to go from text to position and back. Names and offsets must therefore change together,
// along with the enumeration order.
static_assert(static_cast<int>(mysuit::spades) == 3 && static_cast<int>(myrank::ace) == 12 &&
              static_cast<int>(player::tie) == 2);
static_assert(std::is_same_v<std::underlying_type_t<player>, std::uint8_t>);
static_assert(myrank::two < myrank::three && myrank::king < myrank::ace);

// The tables exactly as the vocabulary holds them, all with 8-bit entries.
static_assert(mysuit_names.names_view() == "CLUBSDIAMONDSHEARTSSPADES");
// Offsets count from 1, with one extra entry just past the last name. DIAMONDS runs from 6 to 13,
// one before the next offset, and 26 closes SPADES.
static_assert(mysuit_names.offsets == std::array<std::uint8_t, 5>{1, 6, 14, 20, 26});
static_assert(myrank_names.names_view() == "TWOTHREEFOURFIVESIXSEVENEIGHTNINETENJACKQUEENKINGACE");
static_assert(myrank_names.offsets ==
              std::array<std::uint8_t, 14>{1, 4, 9, 13, 17, 20, 25, 30, 34, 37, 41, 46, 50, 53});
static_assert(player_names.names_view() == "PLAYERONEPLAYERTWOTIE");
static_assert(player_names.offsets == std::array<std::uint8_t, 4>{1, 10, 19, 22});

// The 3 is the last position, not the number of names.
int suit_value(std::string_view text) {
  return value_enumeration_8(mysuit_names.names_view(), mysuit_names.offsets, 3, text);
}
int rank_value(std::string_view text) {
  return value_enumeration_8(myrank_names.names_view(), myrank_names.offsets, 12, text);
}

TEST(vocabulary, value_of_a_name) {
  EXPECT_EQ(suit_value("spades"), 3);
  EXPECT_EQ(suit_value("  Hearts  "), 2);
  EXPECT_EQ(rank_value("ace"), 12);
  EXPECT_EQ(rank_value("TWO"), 0);
  // Only a whole name of this type matches. Blanks around it are dropped, but a tab is not a
  // blank.
  for (std::string_view text : {"DIAMOND", "DIAMONDSX", "ACE", "\tSPADES", "'a'", "clubs\xE9"}) {
    SCOPED_TRACE(text);
    EXPECT_RAISES(suit_value(text), errors::constraint_error, "s-valenu:75 explicit raise");
  }
  // Text with nothing left after the blanks fails earlier, with a different message.
  EXPECT_RAISES(suit_value(""), errors::constraint_error, "s-valuti:59 explicit raise");
  EXPECT_RAISES(suit_value("   "), errors::constraint_error, "s-valuti:59 explicit raise");
}

TEST(vocabulary, name_of_a_value) {
  EXPECT_EQ(image_enumeration_8(12, myrank_names.names_view(), myrank_names.offsets), "ACE");
  EXPECT_EQ(image_enumeration_8(1, mysuit_names.names_view(), mysuit_names.offsets), "DIAMONDS");
  EXPECT_EQ(image_enumeration_8(2, player_names.names_view(), player_names.offsets), "TIE");
}

TEST(vocabulary, every_name_reads_back_as_its_value) {
  for (int pos = 0; pos <= 12; ++pos) {
    std::string name = image_enumeration_8(pos, myrank_names.names_view(), myrank_names.offsets);
    EXPECT_EQ(rank_value(name), pos) << name;
  }
}

// A new `deck` sets no cards, so each must be assigned before it is read.
static_assert(std::is_trivially_default_constructible_v<card> &&
              std::is_trivially_default_constructible_v<deck>);
// Two one-byte fields make a card, and 52 cards without padding make 104 bytes.
static_assert(sizeof(card) == 2 && sizeof(deck) == 104);

TEST(deck, is_indexed_from_1_to_52) {
  deck d;
  for (int i = deck::first; i <= deck::last; ++i) {
    // Suits fill blocks of 13: index 14 gives 13 / 13 = 1 and 13 % 13 = 0, the two of diamonds.
    d[i] = card{static_cast<mysuit>((i - 1) / 13), static_cast<myrank>((i - 1) % 13)};
  }
  EXPECT_EQ(d[1].suit, mysuit::clubs);
  EXPECT_EQ(d[1].rank, myrank::two);
  EXPECT_EQ(d[52].suit, mysuit::spades);
  EXPECT_EQ(d[52].rank, myrank::ace);
  EXPECT_EQ(&d[1], &d.cards[0]);
  // The indexes just outside each end must raise rather than reach beyond the array.
  EXPECT_RAISES(d[0], errors::constraint_error, "marlow index check failed");
  EXPECT_RAISES(d[53], errors::constraint_error, "marlow index check failed");
}

}  // namespace
