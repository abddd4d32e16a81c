// The compared cases over one shared data set, built on first use in a
// private temporary directory.
#include "bench/cases.h"

#include <stdio.h>  // getc_unlocked, putc_unlocked

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "bench/bench_data.h"
#include "marlow/marlow.h"
#include "mixed_10000.h"
#include "text_streams/named_files.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace bench {
namespace {

namespace ts = text_streams;

// A bounded line length for the bounded writes.
constexpr int broken_line_length = 40;

// Members are initialized in the order declared, and later ones read earlier ones: the texts need
// `ranks`, `words` holds views into `file_text`, and both paths need `dir`. Reordering them would
// read unbuilt members, and copying the object would leave the copy's views pointing into the
// original.
struct data_set {
  std::vector<marlow::myrank> ranks = bench::ranks(name_count);
  std::string file_text = bench::file_text(ranks);
  std::string string_text = bench::string_text(ranks);
  std::vector<std::string_view> words = bench::words(file_text);
  std::string dir = make_dir();
  std::string input = dir + "/names.txt";
  std::string output = dir + "/written.txt";

  data_set() { write_file(input, file_text); }
  // Removes the whole directory, including the vocabulary file that vocabulary_set puts there.
  ~data_set() { std::filesystem::remove_all(dir); }

  static std::string make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tm_bench.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the writable buffer of `pattern`, which
    // then holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }
};

// The first call builds the set and later calls share it. A driver can therefore call a case's
// `bytes` first to keep this work out of the pass it measures.
const data_set& data() {
  static const data_set the_data;
  return the_data;
}

// ---- What a C++ user writes instead ---------------------------------------

constexpr std::array<std::string_view, 13> user_names = {"TWO",   "THREE", "FOUR", "FIVE", "SIX",
                                                         "SEVEN", "EIGHT", "NINE", "TEN",  "JACK",
                                                         "QUEEN", "KING",  "ACE"};

const std::unordered_map<std::string, int>& user_map() {
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m;
    for (std::size_t i = 0; i < user_names.size(); ++i) m.emplace(user_names[i], i);
    return m;
  }();
  return map;
}

// Upper-cases `word` in place, so the caller's string changes. An unknown name aborts, since a
// skipped word would quietly falsify the sum.
int user_lookup(std::string& word) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto found = user_map().find(word);
  if (found == user_map().end()) std::abort();
  return found->second;
}

long user_read(std::istream& in) {
  long sum = 0;
  std::string word;
  while (in >> word) sum += user_lookup(word);
  return sum;
}

// ---- Reading ----------------------------------------------------------------

long position(marlow::myrank rank) {
  return static_cast<long>(rank);
}

// Reads rank names from `file` to its end, then closes it: the sum of their
// positions.
long sum_ranks_and_close(ts::file_type file) {
  // The loop has no exit test: the get that finds no further name raises end_error, which is the
  // normal way out. Any other error is passed on. With the try outside the loop, it is entered
  // once per file rather than once per name.
  long sum = 0;
  try {
    for (;;) sum += position(marlow::rank_io.get(file));
  } catch (const errors::error& e) {
    if (!e.is(errors::end_error)) throw;
  }
  ts::close(file);
  return sum;
}

long read_file_library() {
  ts::file_type file = nullptr;
  ts::open(file, ts::file_mode::in_file, data().input);
  return sum_ranks_and_close(file);
}

long read_file_iostream() {
  std::ifstream in(data().input);
  return user_read(in);
}

// Returns a byte count, not a sum of positions, so its result can't be compared with those of the
// other two readers. The unlocked read is fine here because no other thread uses `f`.
long read_file_floor() {
  FILE* f = std::fopen(data().input.c_str(), "r");
  long bytes = 0;
  while (getc_unlocked(f) != EOF) ++bytes;
  std::fclose(f);
  return bytes;
}

// ---- Reading through a pipe -----------------------------------------------

// A pipe that `cat` fills with the names' file; closed with pclose.
class names_pipe {
 public:
  // Starts a new `cat` for each object, so the cost of starting the process is part of a pipe
  // pass.
  names_pipe() : stream_(::popen(("cat " + data().input).c_str(), "r")) {
    if (stream_ == nullptr) std::abort();
  }
  // pclose also waits for `cat` to end, so no child is left behind between passes.
  ~names_pipe() { ::pclose(stream_); }
  // A copy would call pclose on the same stream a second time.
  names_pipe(const names_pipe&) = delete;
  names_pipe& operator=(const names_pipe&) = delete;
  std::FILE* stream() const { return stream_; }
  // The pipe's descriptor as a path, for a reader that opens by name.
  std::string path() const { return "/dev/fd/" + std::to_string(::fileno(stream_)); }

 private:
  std::FILE* stream_;
};

long read_pipe_library() {
  const names_pipe pipe;
  // The stream is lent: `pipe` still owns it and calls pclose on return, after the text file over
  // it has been closed.
  return sum_ranks_and_close(ts::open_borrowed_stream(pipe.stream(), ts::file_mode::in_file));
}

long read_pipe_iostream() {
  // Declared before `in`, so the ifstream is destroyed first and the pipe is still open while it
  // reads. Nothing may be read through stream() beforehand, as stdio would buffer bytes that `in`
  // then misses.
  const names_pipe pipe;
  std::ifstream in(pipe.path());
  return user_read(in);
}

long read_pipe_floor() {
  const names_pipe pipe;
  long bytes = 0;
  while (getc_unlocked(pipe.stream()) != EOF) ++bytes;
  return bytes;
}

long read_string_library() {
  const enum_io::const_indexed_string text(data().string_text);
  long sum = 0;
  int last = 0;
  try {
    // `last` receives the index of the last character read, counted in the whole text, and the
    // next slice starts just after it. For "two ACE " the first get leaves 3 and the second slice
    // starts at 4. The blanks left at the end raise end_error.
    for (;;) sum += position(marlow::rank_io.get(text.slice(last + 1, text.last()), last));
  } catch (const errors::error& e) {
    if (!e.is(errors::end_error)) throw;
  }
  return sum;
}

long read_string_iostream() {
  // The stream makes its own copy of the text, which counts towards the pass.
  std::istringstream in(data().string_text);
  return user_read(in);
}

// Every character looked at once: the floor of any scanner.
long read_string_floor() {
  long blanks = 0;
  for (char c : data().string_text) blanks += c == ' ' || c == '\t';
  return blanks;
}

// The same words in a string, as a user scans them without copying: views
// split at blanks, upper-cased into a local buffer, looked up in an
// unordered_map of views.
long read_string_view() {
  // Views can serve as keys because they refer to the string literals behind `user_names`, which
  // last as long as the program.
  static const std::unordered_map<std::string_view, int> map = [] {
    std::unordered_map<std::string_view, int> m;
    for (std::size_t i = 0; i < user_names.size(); ++i) m.emplace(user_names[i], i);
    return m;
  }();
  const std::string_view text = data().string_text;
  long sum = 0;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // The usual exit: the text ends in separators, so skipping them after the last name reaches
    // the end.
    if (at == text.size()) break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    std::array<char, 16> word;
    // Names have at most 5 letters, so 16 characters are enough. A longer word is cut to 16,
    // matches no name and aborts below.
    const std::size_t length = std::min(end - at, word.size());
    for (std::size_t k = 0; k < length; ++k) {
      word[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + k])));
    }
    const auto found = map.find(std::string_view(word.data(), length));
    if (found == map.end()) std::abort();
    sum += found->second;
    at = end;
  }
  return sum;
}

// ---- Reading a vocabulary of 10,000 names -----------------------------------

// name_count names of the 10,000, in mixed letter case and with mixed blanks, in
// a file of their own.
struct vocabulary_set {
  std::string text;
  // Calling data() here completes the data set first, so the directory exists before write_file
  // runs and, statics being destroyed in reverse order, outlasts this object.
  std::string path = data().dir + "/vocabulary.txt";

  vocabulary_set() {
    std::vector<std::size_t> positions;
    unsigned long state = 7;
    const char* const separators[] = {" ", "\t", "\n", "  ", " \n"};
    for (int i = 0; i < name_count; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // One step of the state serves a whole name: the bits from 33 up pick the name, bit 20 the
      // letter case and the bits from 40 up the separator.
      const std::string_view name = mixed_10000_names.name(static_cast<int>((state >> 33) % 10000));
      for (std::size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        // The case alternates from letter to letter, and bit 20 of the state decides how it
        // starts: 0 gives "qUeEn", 1 gives "QuEeN". Unlike adding 32, tolower leaves digits and
        // underscores as they are.
        text += (k + (state >> 20)) % 2 == 0 ? static_cast<char>(std::tolower(c)) : c;
      }
      text += separators[(state >> 40) % 5];
    }
    write_file(path, text);
  }
};

const vocabulary_set& vocabulary() {
  static const vocabulary_set the_set;
  return the_set;
}

long read_vocabulary_library() {
  ts::file_type file = nullptr;
  ts::open(file, ts::file_mode::in_file, vocabulary().path);
  long sum = 0;
  try {
    for (;;) sum += static_cast<long>(mixed_10000_io.get(file));
  } catch (const errors::error& e) {
    if (!e.is(errors::end_error)) throw;
  }
  ts::close(file);
  return sum;
}

long read_vocabulary_iostream() {
  // Built on the first call and then kept. The words are upper-cased before the lookup, so the
  // keys have to be upper-case names.
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m;
    for (int pos = 0; pos < mixed_10000_names.count; ++pos) {
      m.emplace(std::string(mixed_10000_names.name(pos)), pos);
    }
    return m;
  }();
  std::ifstream in(vocabulary().path);
  long sum = 0;
  std::string word;
  while (in >> word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto found = map.find(word);
    if (found == map.end()) std::abort();
    sum += found->second;
  }
  return sum;
}

// ---- Writing ----------------------------------------------------------------

// Writes every rank, each followed by a line feed (line_length 0) or by a
// blank, with lines broken at `line_length`.
long write_library(int line_length) {
  ts::file_type file = nullptr;
  ts::create(file, ts::file_mode::out_file, data().output);
  ts::set_line_length(file, line_length);
  for (marlow::myrank rank : data().ranks) {
    marlow::rank_io.put(file, rank);
    if (line_length == 0) {
      ts::new_line(file);
    } else {
      ts::put(file, ' ');
    }
  }
  // The file must be closed before its size is taken, or output still in a buffer would be missing
  // from the count.
  ts::close(file);
  return static_cast<long>(std::filesystem::file_size(data().output));
}

// The same output through an ofstream, the column kept by hand.
long write_ofstream(int line_length) {
  std::ofstream out(data().output);
  // The column the next character goes to, counted from 1.
  int col = 1;
  for (marlow::myrank rank : data().ranks) {
    const std::string_view name = user_names[static_cast<std::size_t>(rank)];
    if (line_length == 0) {
      out << name << '\n';
      continue;
    }
    const int length = static_cast<int>(name.size());
    // Breaks before a name that would not fit whole. With a length of 40 and `col` 37, FOUR ends
    // in column 40 and stays (41 is not above 41), while THREE (42) moves to a new line.
    if (col + length > line_length + 1) out << '\n', col = 1;
    out << name, col += length;
    // After a name that fills the line, the blank itself goes to the next line. FOUR from column
    // 37 leaves `col` at 41, so the blank lands in column 1 and the next name starts in column 2.
    if (col > line_length) out << '\n', col = 1;
    out << ' ', col += 1;
  }
  // With line_length 0 `col` stays 1 and nothing is added.
  if (col != 1) out << '\n';  // close ends the last line
  out.close();
  return static_cast<long>(std::filesystem::file_size(data().output));
}

// The same output one unlocked character at a time.
long write_floor(int line_length) {
  FILE* f = std::fopen(data().output.c_str(), "w");
  int col = 1;
  for (marlow::myrank rank : data().ranks) {
    const std::string_view name = user_names[static_cast<std::size_t>(rank)];
    const int length = static_cast<int>(name.size());
    // Without the test for 0, the unbounded case would put an empty line before every name.
    if (line_length != 0 && col + length > line_length + 1) putc_unlocked('\n', f), col = 1;
    for (char c : name) putc_unlocked(c, f);
    col += length;
    if (line_length == 0) {
      // Back to column 1, so the check after the loop adds no second line feed.
      putc_unlocked('\n', f), col = 1;
      continue;
    }
    if (col > line_length) putc_unlocked('\n', f), col = 1;
    putc_unlocked(' ', f), col += 1;
  }
  if (col != 1) putc_unlocked('\n', f);
  std::fclose(f);
  return static_cast<long>(std::filesystem::file_size(data().output));
}

// ---- The value conversion ---------------------------------------------------

long convert_library() {
  long sum = 0;
  for (std::string_view word : data().words) {
    // 12 is the last position to try, not the number of names. The search goes through the
    // positions in order, so a name costs more comparisons the later it stands: the one at 12 is
    // compared with all 13.
    sum += marlow::value_enumeration_8(marlow::myrank_names.names_view(),
                                       marlow::myrank_names.offsets_view(), 12, word);
  }
  return sum;
}

long convert_map() {
  long sum = 0;
  for (std::string_view word : data().words) {
    // user_lookup changes its argument and the views point into the shared text, so it gets a
    // copy. The map's keys are std::string as well.
    std::string copy(word);
    sum += user_lookup(copy);
  }
  return sum;
}

std::size_t file_bytes() {
  return data().file_text.size();
}
std::size_t string_bytes() {
  return data().string_text.size();
}
std::size_t vocabulary_bytes() {
  return vocabulary().text.size();
}
// Runs a full write pass to learn the size, overwriting the output file. That makes it costly, so
// it belongs outside a timed loop.
std::size_t written_bytes() {
  return static_cast<std::size_t>(write_floor(0));
}
std::size_t bounded_bytes() {
  return static_cast<std::size_t>(write_floor(broken_line_length));
}

// compare_bench.cpp looks these names up as literals, so a renamed case has to be renamed there
// too. Lambdas without captures convert to plain function pointers, which is how the write cases
// fix their line length. The two read_string tasks share one library function, so that each has
// its own library case to stand beside.
constexpr bench_case bench_cases[] = {
    {"read_file/library", read_file_library, file_bytes},
    {"read_file/iostream", read_file_iostream, file_bytes},
    {"read_file/getc_unlocked", read_file_floor, file_bytes},
    {"read_pipe/library", read_pipe_library, file_bytes},
    {"read_pipe/iostream", read_pipe_iostream, file_bytes},
    {"read_pipe/getc_unlocked", read_pipe_floor, file_bytes},
    {"read_string/library", read_string_library, string_bytes},
    {"read_string/istringstream", read_string_iostream, string_bytes},
    {"read_string/char_loop", read_string_floor, string_bytes},
    {"read_string_views/library", read_string_library, string_bytes},
    {"read_string_views/string_view", read_string_view, string_bytes},
    {"read_vocabulary/library", read_vocabulary_library, vocabulary_bytes},
    {"read_vocabulary/iostream", read_vocabulary_iostream, vocabulary_bytes},
    {"write/library", [] { return write_library(0); }, written_bytes},
    {"write/ofstream", [] { return write_ofstream(0); }, written_bytes},
    {"write/putc_unlocked", [] { return write_floor(0); }, written_bytes},
    {"write_bounded/library", [] { return write_library(broken_line_length); }, bounded_bytes},
    {"write_bounded/ofstream", [] { return write_ofstream(broken_line_length); }, bounded_bytes},
    {"write_bounded/putc_unlocked", [] { return write_floor(broken_line_length); }, bounded_bytes},
    {"convert/library", convert_library, file_bytes},
    {"convert/unordered_map", convert_map, file_bytes},
};

}  // namespace

// The span refers to a static table, so references to its elements stay valid for the whole run,
// as the benchmarks registered in compare_bench.cpp need.
std::span<const bench_case> cases() {
  return bench_cases;
}

const bench_case* find_case(std::string_view name) {
  // The match is exact, letter case included. Iterators over a plain array are pointers, so the
  // result can be returned as it is once the end has been turned into nullptr.
  const auto found = std::find_if(std::begin(bench_cases), std::end(bench_cases),
                                  [&](const bench_case& c) { return c.name == name; });
  return found == std::end(bench_cases) ? nullptr : found;
}

}  // namespace bench
