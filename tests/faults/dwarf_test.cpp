// Tests of the reading of table values: LEB128 numbers, and a pointer in
// each of the encodings that g++ and clang++ write into the unwind and
// exception tables.
#include "faults/linux/dwarf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using faults_internal::table_reader;

// One encoded pointer and what the reader must make of it. The low four bits of the encoding give
// the format, 0x10 makes the value relative to its field, and 0x80 marks it indirect: 0x9B is 0x80
// + 0x10 + 0x0B.
struct encoded_case {
  const char* what;
  unsigned char encoding;
  std::vector<unsigned char> bytes;
  std::uint64_t value;  // before the field's address is added, when relative to it
  bool from_field;
};

// Bytes are little-endian, and signed formats extend to 64 bits: FE FF as sdata2 is -2, not 65534.
// The indirect case expects the field's address plus 32, the address of the slot, not what the
// slot holds.
const encoded_case encoded_cases[] = {
    {"absptr", 0x00, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 0x1122334455667788, false},
    {"uleb128 (call sites)", 0x01, {0xE5, 0x8E, 0x26}, 624485, false},
    {"udata2", 0x02, {0x34, 0x12}, 0x1234, false},
    {"udata4 (without position independence)", 0x03, {0x78, 0x56, 0x34, 0x12}, 0x12345678, false},
    {"udata8", 0x04, {1, 0, 0, 0, 0, 0, 0, 0x80}, 0x8000000000000001, false},
    {"sleb128", 0x09, {0x80, 0x7F}, static_cast<std::uint64_t>(-128), false},
    {"sdata2", 0x0A, {0xFE, 0xFF}, static_cast<std::uint64_t>(-2), false},
    {"sdata4", 0x0B, {0xF8, 0xFF, 0xFF, 0xFF}, static_cast<std::uint64_t>(-8), false},
    {"sdata8",
     0x0C,
     {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     static_cast<std::uint64_t>(-16),
     false},
    {"pcrel sdata4 (addresses)",
     0x1B,
     {0xF0, 0xFF, 0xFF, 0xFF},
     static_cast<std::uint64_t>(-16),
     true},
    {"pcrel sdata8 (large code model)", 0x1C, {0x10, 0, 0, 0, 0, 0, 0, 0}, 16, true},
    {"indirect pcrel sdata4 (personality, types)", 0x9B, {0x20, 0, 0, 0}, 32, true},
    {"pcrel udata4", 0x13, {0x20, 0, 0, 0}, 32, true},
};

TEST(table_values, reads_a_pointer_in_each_encoding_the_compilers_write) {
  for (const encoded_case& c : encoded_cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes = c.bytes;
    // Appended before data() is taken, since growing the vector may move its bytes.
    bytes.push_back(0xAB);  // the next field
    table_reader reader(bytes.data());
    std::uint64_t value = 0;
    ASSERT_TRUE(reader.encoded(c.encoding, value));
    // Relative values count from the field's first byte, not from the byte after it: F0 FF FF FF
    // under 0x1B gives field - 16.
    const std::uint64_t field = reinterpret_cast<std::uintptr_t>(bytes.data());
    EXPECT_EQ(value, c.from_field ? field + c.value : c.value);
    EXPECT_EQ(reader.at(), bytes.data() + c.bytes.size());
  }
}

TEST(table_values, refuses_an_encoding_it_does_not_know) {
  // Eight bytes are enough for any fixed-size format here, so a refusal comes from the encoding
  // and not from a lack of data.
  const unsigned char bytes[8] = {};
  for (const unsigned char encoding : {0x05, 0x06, 0x07, 0x08, 0x0D, 0x0E, 0x0F}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    table_reader reader(bytes);
    std::uint64_t value = 0;
    EXPECT_FALSE(reader.encoded(encoding, value));
  }
}

// The same bytes read both ways. Each byte gives seven bits, lowest first, and its top bit says
// that another follows; when signed, bit 0x40 of the last byte extends the sign, so 7E is 126 or
// 126 - 128 = -2.
struct leb128_case {
  std::vector<unsigned char> bytes;
  std::uint64_t unsigned_value;
  std::int64_t signed_value;
};

// E5 8E 26 is 0x65 + (0x0E << 7) + (0x26 << 14) = 624485. In the ten-byte cases the last byte
// supplies only bit 63.
const leb128_case leb128_cases[] = {
    {{0x00}, 0, 0},
    {{0x02}, 2, 2},
    {{0x7E}, 126, -2},
    {{0x80, 0x01}, 128, 128},
    {{0xFF, 0x7E}, 16255, -129},
    {{0xE5, 0x8E, 0x26}, 624485, 624485},
    {{0xC0, 0xBB, 0x78}, 1973696, -123456},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~std::uint64_t{0}, -1},
    {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F},
     std::uint64_t{1} << 63,
     INT64_MIN},
};

TEST(table_values, reads_leb128_numbers_to_their_last_byte) {
  for (const leb128_case& c : leb128_cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    table_reader as_unsigned(c.bytes.data());
    EXPECT_EQ(as_unsigned.uleb128(), c.unsigned_value);
    // The position matters as much as the value, because the next field is read from there.
    EXPECT_EQ(as_unsigned.at(), c.bytes.data() + c.bytes.size());
    table_reader as_signed(c.bytes.data());
    EXPECT_EQ(as_signed.sleb128(), c.signed_value);
    EXPECT_EQ(as_signed.at(), c.bytes.data() + c.bytes.size());
  }
}

}  // namespace
