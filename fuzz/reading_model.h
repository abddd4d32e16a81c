// A plain model of what the readers do to a sequence of bytes, for the fuzz
// targets to hold the real readers against.
//
// The model is written straight from the reading rules over a byte array and
// an index, with none of the readers' code or tables: character classes are
// ranges, the look-ahead is an index that moves back, errors are values. Only
// the vocabularies, the names and the places of marlow's declarations, are
// taken from marlow itself, so that a literal is added in one place. Where
// the model and the readers disagree, the fuzz target stops with both sides
// printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "marlow/marlow.h"

namespace reading_model {

inline constexpr int LM = 10;
inline constexpr int PM = 12;
inline constexpr int END = -1;

// ---- Character classes, as code ranges --------------------------------------

inline bool is_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c <= 255 && c != 215 && c != 247);
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_graphic(int c) {
  return (c >= 32 && c <= 126) || (c >= 128 && c <= 255);
}
inline bool is_blank(int c) {
  return c == ' ' || c == '\t';
}
inline int to_upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if ((c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  return c;
}

// ---- Outcomes ---------------------------------------------------------------

// A value, or an error given by its full kind name and its message.
struct outcome {
  std::string kind;  // empty: a value
  std::string message;
  long long value = 0;

  static outcome of_value(long long v) { return {"", "", v}; }
  static outcome of_error(std::string_view kind, std::string_view message) {
    return {std::string(kind), std::string(message), 0};
  }
  bool is_error() const { return !kind.empty(); }
  bool operator==(const outcome&) const = default;
  std::string show() const {
    if (!is_error()) return "value " + std::to_string(value);
    return kind + " : " + message;
  }
};

// What a real call gave: its value, or the error it raised.
template <typename Call>
outcome observe(Call&& call) {
  try {
    return outcome::of_value(static_cast<long long>(call()));
  } catch (const errors::raised_exception& e) {
    return outcome::of_error(e.kind().name(), e.message());
  }
}

inline constexpr std::string_view end_error_name = "BASIS.IO_EXCEPTIONS.END_ERROR";
inline constexpr std::string_view data_error = "BASIS.IO_EXCEPTIONS.DATA_ERROR";
inline constexpr std::string_view constraint_error_name = "CONSTRAINT_ERROR";

// Stops the fuzz target: a disagreement is a finding.
[[noreturn]] inline void disagree(std::string_view what, std::string_view real,
                                  std::string_view model) {
  std::fprintf(stderr, "\n*** %.*s\n    real:  %.*s\n    model: %.*s\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(real.size()),
               real.data(), static_cast<int>(model.size()), model.data());
  std::abort();
}

inline void expect_same(std::string_view what, const outcome& real, const outcome& model) {
  if (!(real == model)) disagree(what, real.show(), model.show());
}

// ---- The vocabularies -------------------------------------------------------

struct vocabulary {
  std::vector<std::string> names;  // upper case, in position order
  std::string place;               // where the instance is declared
  int longest() const {
    std::size_t n = 0;
    for (const auto& name : names) n = name.size() > n ? name.size() : n;
    return static_cast<int>(n);
  }
  std::string file_message() const { return "a-tienio:59 instantiated at " + place; }
  std::string string_message() const { return "a-tienio:86 instantiated at " + place; }
};

// The vocabulary of a name table and the instance declared with it.
template <class Table, class Instance>
vocabulary vocabulary_of(const Table& table, const Instance& /*instance*/) {
  vocabulary v{{}, std::string(Instance::place)};
  for (int pos = 0; pos < Table::count; ++pos) v.names.emplace_back(table.name(pos));
  return v;
}

inline const vocabulary& suits() {
  static const vocabulary v = vocabulary_of(marlow::mysuit_names, marlow::suit_io);
  return v;
}
inline const vocabulary& ranks() {
  static const vocabulary v = vocabulary_of(marlow::myrank_names, marlow::rank_io);
  return v;
}
inline const vocabulary& players() {
  static const vocabulary v = vocabulary_of(marlow::player_names, marlow::player_io);
  return v;
}

// The word of `text` between the spaces around it (tabs are no blanks here),
// upper-cased unless it starts with an apostrophe; false when all blank.
inline bool normalized(std::string_view text, std::string& word) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  if (first == text.size()) return false;
  std::size_t last = text.size() - 1;
  while (text[last] == ' ') --last;
  word.assign(text.substr(first, last - first + 1));
  if (word[0] != '\'') {
    for (char& c : word) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
  }
  return true;
}

// The position whose name `text` spells, or -1.
inline int position_of(const vocabulary& v, std::string_view text) {
  std::string word;
  if (!normalized(text, word)) return -1;
  for (std::size_t j = 0; j < v.names.size(); ++j) {
    if (v.names[j] == word) return static_cast<int>(j);
  }
  return -1;
}

// ---- Reading from a string --------------------------------------------------

// The first word of `s`: its first and last character as offsets from 0, or
// the scanner's error.
inline outcome scan_string(std::string_view s, std::size_t& start, std::size_t& stop) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  start = 0;
  while (start < s.size() && is_blank(at(start))) ++start;
  if (start == s.size()) return outcome::of_error(end_error_name, "a-tigeau:452");
  const std::size_t end = s.size() - 1;  // offset of the last character
  stop = start;
  if (at(start) == '\'') {
    if (start == end) return outcome::of_error(data_error, "a-tienau:210");
    if (!is_graphic(at(start + 1))) return outcome::of_error(data_error, "a-tienau:229");
    if (start + 1 == end) return outcome::of_error(data_error, "a-tienau:219");
    if (at(start + 2) != '\'') return outcome::of_error(data_error, "a-tienau:229");
    stop = start + 2;
  } else if (is_letter(at(start))) {
    while (stop < end) {
      const int next = at(stop + 1);
      if (is_letter(next) || is_digit(next) || (next == '_' && at(stop) != '_')) {
        ++stop;
      } else {
        break;
      }
    }
  } else {
    return outcome::of_error(data_error, "a-tienau:239");
  }
  return outcome::of_value(0);
}

// The first name of `s`, whose first character has index `first`; `last`
// receives the index of the word's last character.
inline outcome read_from_string(const vocabulary& v, std::string_view s, long long first,
                                long long& last) {
  std::size_t start = 0, stop = 0;
  const outcome scanned = scan_string(s, start, stop);
  if (scanned.is_error()) return scanned;
  const int pos = position_of(v, s.substr(start, stop - start + 1));
  if (pos < 0) return outcome::of_error(data_error, v.string_message());
  last = first + static_cast<long long>(stop);
  return outcome::of_value(pos);
}

// ---- Reading from a text file -----------------------------------------------

// The counters and look-ahead flags of an input file.
struct position {
  long long page = 1, line = 1, col = 1;
  bool before_lm = false, before_lm_pm = false;
  bool operator==(const position&) const = default;
  std::string show() const {
    std::string text = "page " + std::to_string(page) + ", line " + std::to_string(line) +
                       ", col " + std::to_string(col);
    if (before_lm) text += ", before_lm";
    if (before_lm_pm) text += ", before_lm_pm";
    return text;
  }
};

// An input file over `bytes`: `at` is the next byte the stream would deliver.
class input_file {
 public:
  input_file(std::string_view bytes, bool regular) : bytes_(bytes), regular_(regular) {}

  const position& where() const { return where_; }
  std::string_view rest() const { return bytes_.substr(at_); }

  // The character get: passes over line marks (and page marks of a regular
  // file), counting them.
  outcome get() {
    count_pending_marks();
    for (;;) {
      const int c = take();
      if (c == END) return outcome::of_error(end_error_name, "a-textio:409");
      if (c == LM) {
        count_line_mark();
      } else if (is_page_mark(c)) {
        count_page_mark();
      } else {
        ++where_.col;
        return outcome::of_value(c);
      }
    }
  }

  // A name of `v`: blanks and marks skipped, then one word.
  outcome read_name(const vocabulary& v) {
    int c;
    do {
      const outcome skipped = get();
      if (skipped.is_error()) return skipped;
      c = static_cast<int>(skipped.value);
    } while (is_blank(c));
    --at_;  // the character after the blanks goes back and is not counted
    --where_.col;

    std::string word;
    auto store = [&](int ch) {
      word.push_back(static_cast<char>(ch));
      ++at_;
      ++where_.col;
    };
    c = peek();
    if (c == '\'') {
      store(c);
      if (is_graphic(peek())) {
        store(peek());
        if (peek() == '\'') store('\'');
      }
    } else if (is_letter(c)) {
      for (;;) {
        store(to_upper(c));
        const int stored = word.back();
        c = peek();
        if (c == END) break;
        if (is_letter(c) || is_digit(c)) continue;
        if (c == '_' && stored != '_') continue;
        break;
      }
    }
    if (static_cast<int>(word.size()) > v.longest())
      return outcome::of_error(data_error, v.file_message());
    const int pos = position_of(v, word);
    if (pos < 0) return outcome::of_error(data_error, v.file_message());
    return outcome::of_value(pos);
  }

  bool end_of_line() {
    if (where_.before_lm) return true;
    return peek() == END || peek() == LM;
  }

  bool end_of_page() {
    if (!regular_) return false;
    if (where_.before_lm_pm) return true;
    if (!where_.before_lm) {
      if (peek() == END) return true;
      if (peek() != LM) return false;
      ++at_;
      where_.before_lm = true;
    }
    return peek() == PM || peek() == END;
  }

  bool end_of_file() {
    if (where_.before_lm && where_.before_lm_pm) return peek() == END;
    if (!where_.before_lm) {
      if (peek() == END) return true;
      if (peek() != LM) return false;
      ++at_;
      where_.before_lm = true;
    }
    if (peek() == END) return true;
    if (is_page_mark(peek())) {
      ++at_;
      where_.before_lm_pm = true;
      return peek() == END;
    }
    return false;
  }

  // (character, end of line) as one number: the character, or -1 at an end.
  int look_ahead() {
    if (where_.before_lm) return -1;
    const int c = peek();
    if (c == LM || c == END || is_page_mark(c)) return -1;
    return c;
  }

  // skip_line with spacing 1.
  outcome skip_line() {
    if (where_.before_lm) {
      where_.before_lm = false;
    } else {
      int c = take();
      if (c == END) return outcome::of_error(end_error_name, "a-textio:1596");
      while (c != LM && c != END) c = take();
    }
    ++where_.line;
    where_.col = 1;
    if (where_.before_lm_pm) {
      where_.before_lm_pm = false;
      count_page_mark();
    } else if (regular_) {
      const int c = peek();
      if (c == PM || c == END) {
        if (c == PM) ++at_;
        count_page_mark();
      }
    }
    return outcome::of_value(0);
  }

 private:
  int peek() const { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : END; }
  int take() {
    const int c = peek();
    if (c != END) ++at_;
    return c;
  }
  bool is_page_mark(int c) const { return regular_ && c == PM; }
  void count_line_mark() {
    ++where_.line;
    where_.col = 1;
  }
  void count_page_mark() {
    ++where_.page;
    where_.line = 1;
  }
  void count_pending_marks() {
    if (!where_.before_lm) return;
    where_.before_lm = false;
    where_.col = 1;
    if (where_.before_lm_pm) {
      where_.before_lm_pm = false;
      count_page_mark();
    } else {
      ++where_.line;
    }
  }

  std::string_view bytes_;
  bool regular_;
  std::size_t at_ = 0;
  position where_;
};

}  // namespace reading_model
