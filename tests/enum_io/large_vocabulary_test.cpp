// Vocabularies of a thousand and ten thousand generated names (w00000,
// w00001, ...) and a thousand random ones (3 to 12 letters and digits in
// mixed case), each declared in one line by a header generated at build
// time: every literal of the list reads back as its value, in any letter
// case, from a file and from a string, and writes as its upper-case name.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "enum_io/enumeration_io.h"
#include "mixed_1000.h"
#include "tests/support/raises.h"
#include "tests/support/text_files.h"
#include "words_1000.h"
#include "words_10000.h"

namespace {

// Positions in 16 bits; 6,000 and 60,000 characters of names, so 16-bit
// offsets for both.
static_assert(sizeof(words_1000) == 2 && sizeof(words_10000) == 2);
static_assert(std::is_same_v<decltype(words_1000_names)::offset_type, std::uint16_t>);
static_assert(std::is_same_v<decltype(words_10000_names)::offset_type, std::uint16_t>);
static_assert(words_10000_names.offsets.back() == 60001 && words_10000_io.buffer_length == 6);

// The literals of a declaration's list, as written.
std::vector<std::string_view> literals_of(std::string_view list) {
  std::vector<std::string_view> literals;
  for (std::size_t comma; (comma = list.find(", ")) != std::string_view::npos;
       list.remove_prefix(comma + 2)) {
    literals.push_back(list.substr(0, comma));
  }
  literals.push_back(list);
  return literals;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = enum_io::to_upper(c);
  return out;
}

// A vocabulary seen through its instance: positions in, names out.
struct vocabulary_case {
  const char* name;
  std::string_view list;
  int count;
  int (*read_string)(std::string_view text);
  std::vector<int> (*read_file)(std::string_view text, int names);
  std::string (*write)(int pos);
  const char* refusal;  // the message of a word that is no name
};

template <typename Enum, const auto& io>
int read_string(std::string_view text) {
  int last = 0;
  return static_cast<int>(io.get(enum_io::const_indexed_string(text), last));
}
template <typename Enum, const auto& io>
std::vector<int> read_file(std::string_view text, int names) {
  test_support::input_file file(text);
  std::vector<int> read;
  for (int i = 0; i < names; ++i) read.push_back(static_cast<int>(io.get(file.get())));
  return read;
}
// The name written into a string as long as the longest, blanks after it
// taken off.
template <typename Enum, const auto& io>
std::string write(int pos) {
  std::string room(static_cast<std::size_t>(io.buffer_length), '?');
  io.put(enum_io::indexed_string(std::span<char>(room)), static_cast<Enum>(pos));
  return room.substr(0, room.find_last_not_of(' ') + 1);
}

template <typename Enum, const auto& io, typename Literals>
constexpr vocabulary_case vocabulary(const char* name, const char* refusal) {
  return {name,
          {Literals::text, sizeof(Literals::text) - 1},
          io.names.count,
          read_string<Enum, io>,
          read_file<Enum, io>,
          write<Enum, io>,
          refusal};
}

const vocabulary_case vocabularies[] = {
    vocabulary<words_1000, words_1000_io, words_1000_literals>(
        "1000", "a-tienio:86 instantiated at words_1000:1"),
    vocabulary<words_10000, words_10000_io, words_10000_literals>(
        "10000", "a-tienio:86 instantiated at words_10000:1"),
    vocabulary<mixed_1000, mixed_1000_io, mixed_1000_literals>(
        "random 1000", "a-tienio:86 instantiated at mixed_1000:1"),
};

TEST(large_vocabulary, every_name_reads_back_and_writes_in_upper_case) {
  for (const vocabulary_case& v : vocabularies) {
    SCOPED_TRACE(v.name);
    const std::vector<std::string_view> literals = literals_of(v.list);
    ASSERT_EQ(static_cast<int>(literals.size()), v.count);
    std::string all;
    for (int pos = 0; pos < v.count; ++pos) {
      const std::string_view literal = literals[static_cast<std::size_t>(pos)];
      ASSERT_EQ(v.read_string(literal), pos) << literal;
      std::string padded(" ");
      padded.append(upper(literal)).append(" ");
      ASSERT_EQ(v.read_string(padded), pos) << literal;
      ASSERT_EQ(v.write(pos), upper(literal));
      all += (pos % 2 == 0 ? std::string(literal) : upper(literal)) + "\n";
    }
    std::vector<int> expected(static_cast<std::size_t>(v.count));
    for (int pos = 0; pos < v.count; ++pos) expected[static_cast<std::size_t>(pos)] = pos;
    EXPECT_EQ(v.read_file(all, v.count), expected);
  }
}

// Words next to the names: one digit more or less, another letter, a digit
// past the last name.
TEST(large_vocabulary, words_next_to_the_names_are_refused) {
  constexpr const char* not_names[] = {"w0000", "w000000", "x00000", "w99999", "w"};
  for (const vocabulary_case& v : vocabularies) {
    for (const char* word : not_names) {
      SCOPED_TRACE(std::string(v.name) + " " + word);
      EXPECT_RAISES(v.read_string(word), errors::data_error, v.refusal);
    }
  }
}

}  // namespace
