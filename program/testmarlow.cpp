// The test run.
#include "program/testmarlow.h"

#include "marlow/marlow.h"
#include "text_streams/text_io.h"

namespace program {

void testmarlow() {
  using namespace marlow;
  rank_io.put(myrank::two);
  text_streams::new_line();
  rank_io.put(myrank::ace);
  // The input must give the rank first, as in "king hearts"; an error in either read leaves both
  // values unechoed.
  const myrank arank = rank_io.get();
  const mysuit asuit = suit_io.get();
  rank_io.put(arank);
  text_streams::new_line();
  suit_io.put(asuit);
}

}  // namespace program
