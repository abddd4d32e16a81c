// Reading a word: from a text file (get_enum_lit), from a string
// (scan_enum_lit), and going past a word a read refused (skip_refused_word).
#include <algorithm>
#include <array>
#include <cstdint>

#include "enum_io/enumeration_aux.h"
#include "enum_io/generic_aux.h"
#include "enum_io/latin_1.h"
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_io.h"

namespace enum_io::enumeration_aux {

using text_streams::file_type;

namespace {

// A broken word in a string, at its place in the string scanner.
[[noreturn]] void raise_data_error(int line) {
  errors::raise_at(errors::data_error, {a_tienau, line});
}

// The word grammar after a word's first letter, for every scanner of a word
// (in the stream's buffer, byte by byte, in a string): letters, digits and
// underscores continue it, but a second underscore in a row ends it.
constexpr std::uint8_t word_bits =
    latin_1::lower_bit | latin_1::upper_bit | latin_1::digit_bit | latin_1::underscore_bit;
// `before` by reference, so that it is loaded only after an underscore.
constexpr bool is_second_underscore(char c, const char& before) {
  return c == '_' && before == '_';
}
constexpr bool continues_word(char c, const char& before) {
  return latin_1::has(c, word_bits) && !is_second_underscore(c, before);
}

// The class and the capital of a word's characters in one lookup, for the
// read in the stream's buffer: per code, its capital when it has word_bits,
// else 0 (no such character has 0 as its capital).
constexpr std::array<unsigned char, 256> word_capitals = [] {
  std::array<unsigned char, 256> map{};
  for (int c = 0; c < 256; ++c) {
    if (latin_1::has(c, word_bits)) {
      map[static_cast<std::size_t>(c)] = latin_1::upper_case_map[static_cast<std::size_t>(c)];
    }
  }
  return map;
}();

// The common case of get_enum_lit: the blanks, the word and the character
// after it all in the stream's buffer. One pass over those bytes, each
// character of the word stored as field_store would store it, then one take
// and one move of the counters. False, with nothing taken or counted (but
// `buf` perhaps written), when the bytes are not all there, or a page mark,
// a pending line mark or an apostrophe asks for the byte-by-byte way.
bool get_in_buffer(file_type file, const text_streams::held_stream& stream, indexed_string buf,
                   enum_lit_read& read) {
  const text_streams::buffered_skip skip =
      text_streams::skip_in_buffer(file, stream, [](int ch) { return latin_1::is_blank(ch); });
  if (!skip.found) return false;
  const auto* const word = reinterpret_cast<const unsigned char*>(skip.bytes.data() + skip.kept);
  const auto* const end =
      reinterpret_cast<const unsigned char*>(skip.bytes.data() + skip.bytes.size());
  const auto* at = word;
  std::int64_t kept = 0;
  if (latin_1::is_letter(*at)) {
    if (buf.empty()) return false;
    char* const out = &buf[buf.first()];
    const std::int64_t last = buf.length() - 1;
    char before = 0;
    for (; at != end; ++at) {
      const auto capital = static_cast<char>(word_capitals[*at]);
      if (capital == 0 || is_second_underscore(capital, before)) break;
      const std::int64_t taken = at - word;
      out[taken < last ? taken : last] = capital;
      before = capital;
    }
    if (at == end) return false;
    kept = std::min<std::int64_t>(at - word, last + 1);
  } else if (latin_1::is_apostrophe(*at)) {
    return false;
  }
  const auto taken = static_cast<std::size_t>(at - word);
  stream.take(skip.kept + taken);
  namespace counting = text_streams::counting;
  counting::move_to(*file,
                    counting::after_read_characters(
                        counting::after_read_line_marks(counting::place_of(*file), skip.lines),
                        skip.columns + taken));
  read = {static_cast<int>(kept), static_cast<std::int64_t>(taken)};
  return true;
}

}  // namespace

namespace {
enum_lit_read get_byte_by_byte(file_type file, const text_streams::held_stream& stream,
                               indexed_string buf);
}  // namespace

enum_lit_read get_enum_lit(file_type file, indexed_string buf) {
  text_streams::check_read_status(file);
  const text_streams::held_stream stream(file);
  if (enum_lit_read read{}; get_in_buffer(file, stream, buf, read)) return read;
  return get_byte_by_byte(file, stream, buf);
}

namespace {

// get_enum_lit where the bytes are not all in the stream's buffer: each
// looked at as the buffer holds it, or read and pushed back.
[[gnu::noinline]] enum_lit_read get_byte_by_byte(file_type file,
                                                 const text_streams::held_stream& stream,
                                                 indexed_string buf) {
  generic_aux::field_store word(buf);
  auto store = [&](int ch) { word.store(file, static_cast<char>(ch)); };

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
    for (;;) {
      const std::string_view bytes = stream.ahead();
      const std::size_t k =
          word.store_while(bytes, before, continues_word, latin_1::upper_case_map);
      text_streams::count_columns(file, k);
      stream.take(k);
      if (k < bytes.size() || bytes.empty()) break;
    }
  }
  return {word.kept(), word.taken()};
}

}  // namespace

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
  while (k < text.size() && continues_word(text[k], text[k - 1])) ++k;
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
