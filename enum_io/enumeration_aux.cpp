// Writing and scanning enumeration names as plain strings.
#include "enum_io/enumeration_aux.h"

#include <algorithm>
#include <cstdint>

#include "enum_io/generic_aux.h"
#include "enum_io/latin_1.h"
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_io.h"

namespace enum_io::enumeration_aux {

using text_streams::file_type;

namespace {

// The source unit of these operations' location messages.
constexpr const char* a_tienau = "a-tienau";

// A name that begins with an apostrophe is a character literal; its letter
// case is never changed.
bool is_character_literal(std::string_view item) {
  return !item.empty() && item[0] == '\'';
}

// The characters that continue a word after its first letter; an underscore
// right after another one ends it all the same.
constexpr std::uint8_t kWordBits =
    latin_1::lower_bit | latin_1::upper_bit | latin_1::digit_bit | latin_1::underscore_bit;

// A broken word in a string, at its place in the string scanner.
[[noreturn]] void raise_data_error(int line) {
  errors::raise_at(errors::data_error, {a_tienau, line});
}

}  // namespace

void put(file_type file, std::string_view item, field width, type_set set, std::span<char> room) {
  const int length = static_cast<int>(item.size());
  const int actual_width = std::max<int>(width, length);
  if (set == type_set::upper_case || is_character_literal(item)) {
    generic_aux::put_item(file, item);
  } else {
    // The room is the caller's buffer: a short one is refused in every build.
    if (room.size() < item.size()) {
      errors::raise_check_at(errors::check::range, {a_tienau, 43});
    }
    std::transform(item.begin(), item.end(), room.begin(), latin_1::to_lower_case);
    generic_aux::put_item(file, std::string_view(room.data(), item.size()));
  }
  for (int i = length; i < actual_width; ++i) text_streams::put(file, ' ');
}

void puts(indexed_string to, std::string_view item, type_set set) {
  if (item.size() > static_cast<std::size_t>(to.length())) {
    errors::raise_at(errors::layout_error, {a_tienau, 165});
  }
  const bool lower = set == type_set::lower_case && !is_character_literal(item);
  const int length = static_cast<int>(item.size());
  for (int k = 0; k < length; ++k) {
    char c = item[static_cast<std::size_t>(k)];
    to[to.first() + k] = lower ? latin_1::to_lower_case(c) : c;
  }
  for (int k = length; k < to.length(); ++k) to[to.first() + k] = ' ';
}

enum_lit_read get_enum_lit(file_type file, indexed_string buf) {
  generic_aux::field_store word(buf);
  auto store = [&](int ch) { word.store(file, static_cast<char>(ch)); };

  text_streams::check_read_status(file);
  const text_streams::held_stream stream(file);
  // Each character is looked at in the stream and taken only when it belongs
  // to the word: the one that ends the word, or starts none, stays there.
  int ch = generic_aux::load_skip(file, stream);
  const auto take = [&](int stored) {
    stream.take();
    store(stored);
    return stream.peek();
  };
  if (latin_1::is_apostrophe(ch)) {
    ch = take(ch);
    if (latin_1::is_graphic(ch)) {
      ch = take(ch);
      if (latin_1::is_apostrophe(ch)) {
        stream.take();
        store(ch);
      }
    }
  } else if (latin_1::is_letter(ch)) {
    // The word's characters as the stream's buffer holds them, a buffer at a
    // time; those of each are counted before the next is read.
    char before = 0;
    const auto continues = [&before](char c) {
      if (!latin_1::has(c, kWordBits) || (c == '_' && before == '_')) return false;
      before = c;
      return true;
    };
    for (;;) {
      const std::string_view bytes = stream.ahead();
      const std::size_t k = word.store_while(bytes, continues, latin_1::upper_case_map);
      text_streams::count_columns(file, k);
      stream.take(k);
      if (k < bytes.size() || bytes.empty()) break;
    }
  }
  return {word.kept(), word.taken()};
}

enum_lit_bounds scan_enum_lit(const_indexed_string from) {
  const int start = generic_aux::string_skip(from);
  const int last = from.last();
  if (latin_1::is_apostrophe(from[start])) {
    if (start == last) raise_data_error(210);
    if (!latin_1::is_graphic(from[start + 1])) raise_data_error(229);
    if (start + 1 == last) raise_data_error(219);
    if (latin_1::is_apostrophe(from[start + 2])) return {start, start + 2};
    raise_data_error(229);
  }
  if (!latin_1::is_letter(from[start])) raise_data_error(239);
  // One class lookup a character, over the string's own characters.
  const std::string_view text = from.slice(start, last).view();
  std::size_t k = 1;
  while (k < text.size() && latin_1::has(text[k], kWordBits) &&
         !(text[k] == '_' && text[k - 1] == '_')) {
    ++k;
  }
  return {start, start + static_cast<int>(k - 1)};
}

}  // namespace enum_io::enumeration_aux

namespace enum_io {

std::int64_t skip_refused_word(text_streams::file_type file) {
  text_streams::check_read_status(file);
  // A look at the end of the line took the line mark: the word ended there.
  if (file->before_lm) return 0;
  const text_streams::held_stream stream(file);
  const auto in_word = [&file](char c) {
    const auto ch = static_cast<unsigned char>(c);
    return !latin_1::is_blank(c) && ch != text_streams::LM &&
           !text_streams::counting::is_page_mark(*file, ch);
  };
  std::int64_t skipped = 0;
  for (;;) {
    const std::string_view bytes = stream.ahead();
    const auto k = static_cast<std::size_t>(std::find_if_not(bytes.begin(), bytes.end(), in_word) -
                                            bytes.begin());
    text_streams::count_columns(file, k);
    stream.take(k);
    skipped += static_cast<std::int64_t>(k);
    if (k < bytes.size() || bytes.empty()) return skipped;
  }
}

std::int64_t skip_refused_word() {
  return skip_refused_word(text_streams::current_input());
}

}  // namespace enum_io
