// The card vocabulary's compile-time facts and the deck's index check.
#include "marlow/marlow.h"

#include <cstddef>
#include <type_traits>

namespace marlow {

static_assert(sizeof(mysuit) == 1 && sizeof(myrank) == 1 && sizeof(player) == 1);
static_assert(sizeof(card) == 2 && offsetof(card, suit) == 0 && offsetof(card, rank) == 1);
static_assert(sizeof(deck) == 52 * sizeof(card));
static_assert(std::is_trivially_default_constructible_v<card> &&
              std::is_trivially_default_constructible_v<deck>);

void deck::index_check_failed() {
  errors::raise_check_at(errors::check::index, {"marlow", 0}, __builtin_return_address(0));
}

}  // namespace marlow
