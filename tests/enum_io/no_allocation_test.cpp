// Reading and writing names allocate no memory, whatever a name's length:
// this test binary links the allocation counter, which counts the calls of
// operator new. The vocabulary's names are longer than a standard string's
// inline buffer.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "enum_io/enumeration_io.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/text_files.h"

namespace {

ENUM_IO_ENUMERATION(opening, opening_io, "openings:3", sicilian_defence_najdorf_variation,
                    caro_kann_defence_advance_variation, french);

TEST(no_allocation, long_names_are_read_and_written_without_allocating) {
  test_support::input_file in(" Sicilian_Defence_NAJDORF_Variation\tfrench ");
  test_support::output_file out(40);
  std::array<char, 40> into{};
  const std::string_view text = "  caro_kann_DEFENCE_advance_variation ";
  int last = 0;

  const long before = test_support::allocations();
  EXPECT_EQ(opening_io.get(in.get()), opening::sicilian_defence_najdorf_variation);
  EXPECT_EQ(opening_io.get(text, last), opening::caro_kann_defence_advance_variation);
  EXPECT_EQ(enum_io::value_enumeration(opening_names, text), 1);
  opening_io.put(out.get(), opening::sicilian_defence_najdorf_variation, 36);
  opening_io.put(out.get(), opening::caro_kann_defence_advance_variation);
  opening_io.put(enum_io::indexed_string(into), opening::sicilian_defence_najdorf_variation);
  EXPECT_EQ(test_support::allocations(), before);

  EXPECT_EQ(out.written(),
            "SICILIAN_DEFENCE_NAJDORF_VARIATION  \nCARO_KANN_DEFENCE_ADVANCE_VARIATION");
  EXPECT_EQ(std::string_view(into.data(), 36), "SICILIAN_DEFENCE_NAJDORF_VARIATION  ");
}

}  // namespace
