// Fuzz target: the conversions between names and positions, with 8-, 16- and
// 32-bit offset entries, on arbitrary text and on arbitrary tables.
//
// Input without a NUL byte: the text, looked up in the suit, rank and player
// tables in each entry width. Input with one: the text before it, then one
// byte giving the last position to search (signed), the names up to the next
// NUL, and the offset entries: each byte an 8-bit entry, each two bytes a
// 16-bit entry and each four bytes a 32-bit entry (little-endian). Whatever
// the table holds, a conversion gives the model's position or name, or
// constraint_error with the model's message, and reads nothing outside it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reading_model.h"
#include "marlow/marlow.h"

namespace {

namespace model = reading_model;

constexpr std::string_view index_check = "s-valenu index check failed";

// The name of `pos`, or the index-check error when the position or its
// entries fall outside the table.
model::outcome model_name(std::string_view names, const std::vector<std::uint64_t>& offsets,
                          long long pos, std::string& name) {
  if (pos < 0 || static_cast<std::size_t>(pos) + 1 >= offsets.size()) {
    return model::outcome::of_error(model::constraint_error_name, index_check);
  }
  const std::uint64_t start = offsets[static_cast<std::size_t>(pos)];
  const std::uint64_t next = offsets[static_cast<std::size_t>(pos) + 1];
  name.clear();
  if (next <= start) return model::outcome::of_value(0);
  if (start < 1 || next - 1 > names.size()) {
    return model::outcome::of_error(model::constraint_error_name, index_check);
  }
  name.assign(names.substr(start - 1, next - start));
  return model::outcome::of_value(0);
}

model::outcome model_value(std::string_view names, const std::vector<std::uint64_t>& offsets,
                           int num, std::string_view text, int no_match_line) {
  std::string word;
  if (!model::normalized(text, word)) {
    return model::outcome::of_error(model::constraint_error_name, "s-valuti:59 explicit raise");
  }
  for (long long j = 0; j <= num && static_cast<std::size_t>(j) + 1 < offsets.size(); ++j) {
    std::string name;
    const model::outcome o = model_name(names, offsets, j, name);
    if (o.is_error()) return o;
    if (name == word) return model::outcome::of_value(j);
  }
  return model::outcome::of_error(model::constraint_error_name,
                                  "s-valenu:" + std::to_string(no_match_line) + " explicit raise");
}

template <typename Offset>
std::vector<std::uint64_t> widened(std::span<const Offset> offsets) {
  return {offsets.begin(), offsets.end()};
}

// Both conversions of one width over one table.
template <typename Offset, typename Value, typename Image>
void check_width(const char* width, Value value, Image image, int no_match_line,
                 std::string_view names, std::span<const Offset> offsets, int num,
                 std::string_view text) {
  const std::vector<std::uint64_t> wide = widened(offsets);
  const std::string text_before(text);
  const model::outcome real = model::observe([&] { return value(names, offsets, num, text); });
  const model::outcome expected_value = model_value(names, wide, num, text, no_match_line);
  if (!(real == expected_value)) {
    model::disagree(std::string("value_enumeration_") + width, real.show(), expected_value.show());
  }
  if (text != text_before) model::disagree("the text looked up", "changed", "unchanged");

  for (long long pos = -1; pos <= static_cast<long long>(offsets.size()); ++pos) {
    std::string real_name = "(none)";
    const model::outcome real_image = model::observe([&] {
      real_name = image(static_cast<int>(pos), names, offsets);
      return 0;
    });
    std::string name = "(none)";
    const model::outcome expected = model_name(names, wide, pos, name);
    auto what = [&] {
      return std::string("image_enumeration_") + width + " of " + std::to_string(pos);
    };
    if (!(real_image == expected)) model::disagree(what(), real_image.show(), expected.show());
    if (!expected.is_error() && real_name != name) model::disagree(what(), real_name, name);
  }
}

template <typename Offset>
std::vector<Offset> entries_of(std::string_view bytes) {
  std::vector<Offset> entries;
  for (std::size_t at = 0; at + sizeof(Offset) <= bytes.size(); at += sizeof(Offset)) {
    std::uint64_t entry = 0;
    for (std::size_t k = 0; k < sizeof(Offset); ++k) {
      entry |= std::uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
    }
    entries.push_back(static_cast<Offset>(entry));
  }
  return entries;
}

void check_all_widths(std::string_view names, std::string_view entry_bytes, int num,
                      std::string_view text) {
  const auto e8 = entries_of<std::uint8_t>(entry_bytes);
  const auto e16 = entries_of<std::uint16_t>(entry_bytes);
  const auto e32 = entries_of<std::uint32_t>(entry_bytes);
  check_width<std::uint8_t>("8", marlow::value_enumeration_8, marlow::image_enumeration_8, 75,
                            names, std::span<const std::uint8_t>(e8), num, text);
  check_width<std::uint16_t>("16", marlow::value_enumeration_16, marlow::image_enumeration_16, 114,
                             names, std::span<const std::uint16_t>(e16), num, text);
  check_width<std::uint32_t>("32", marlow::value_enumeration_32, marlow::image_enumeration_32, 153,
                             names, std::span<const std::uint32_t>(e32), num, text);
}

// A vocabulary's table in all three widths, with its own last position.
template <const auto& table>
void check_vocabulary(std::string_view text) {
  const auto offsets = table.offsets_view();
  const std::vector<std::uint16_t> e16(offsets.begin(), offsets.end());
  const std::vector<std::uint32_t> e32(offsets.begin(), offsets.end());
  const std::string_view names = table.names_view();
  const int num = table.last_position;
  check_width<std::uint8_t>("8", marlow::value_enumeration_8, marlow::image_enumeration_8, 75,
                            names, offsets, num, text);
  check_width<std::uint16_t>("16", marlow::value_enumeration_16, marlow::image_enumeration_16, 114,
                             names, std::span<const std::uint16_t>(e16), num, text);
  check_width<std::uint32_t>("32", marlow::value_enumeration_32, marlow::image_enumeration_32, 153,
                             names, std::span<const std::uint32_t>(e32), num, text);
}

// normalize_string on a copy of `text`: the bounds of the word, and the copy
// upper-cased between them and nowhere else.
void check_normalize(std::string_view text) {
  std::string copy(text);
  int first = 0, last = 0;
  const model::outcome real = model::observe([&] {
    const enum_io::word_bounds b =
        marlow::normalize_string(enum_io::indexed_string(std::span<char>(copy)));
    first = b.first;
    last = b.last;
    return 0;
  });
  std::string word;
  if (!model::normalized(text, word)) {
    model::expect_same(
        "normalize_string", real,
        model::outcome::of_error(model::constraint_error_name, "s-valuti:59 explicit raise"));
    return;
  }
  model::expect_same("normalize_string", real, model::outcome::of_value(0));
  std::size_t f = 0;
  while (text[f] == ' ') ++f;
  std::string expected(text);
  expected.replace(f, word.size(), word);
  if (first != static_cast<int>(f) + 1 || last != static_cast<int>(f + word.size())) {
    model::disagree("normalize_string bounds", std::to_string(first) + ".." + std::to_string(last),
                    std::to_string(f + 1) + ".." + std::to_string(f + word.size()));
  }
  if (copy != expected) model::disagree("normalize_string text", copy, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  check_normalize(text);
  if (nul == std::string_view::npos) {
    check_vocabulary<marlow::mysuit_names>(text);
    check_vocabulary<marlow::myrank_names>(text);
    check_vocabulary<marlow::player_names>(text);
    return 0;
  }
  std::string_view table = input.substr(nul + 1);
  if (table.empty()) return 0;
  const int num = static_cast<signed char>(table[0]);
  table.remove_prefix(1);
  const std::size_t names_end = table.find('\0');
  const std::string_view names = table.substr(0, names_end);
  const std::string_view entries =
      names_end == std::string_view::npos ? std::string_view() : table.substr(names_end + 1);
  check_all_widths(names, entries, num, text);
  return 0;
}
