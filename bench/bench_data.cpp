// The comparison data, generated the same way on every run.
#include "bench/bench_data.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

// A linear congruential generator: the same sequence on every machine.
class sequence {
 public:
  // The state wraps modulo 2^64. The result comes from its top 31 bits, because the low bits of a
  // generator with a power-of-two modulus repeat after short periods. `bound` must not be 0.
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>(state_ >> 33) % bound;
  }

 private:
  // The fixed start makes a new object repeat the same draws, so two calls with equal arguments
  // build equal data.
  std::uint64_t state_ = 13;
};

std::string mixed_case_text(const std::vector<marlow::myrank>& ranks,
                            const std::vector<std::string_view>& separators) {
  sequence random;
  std::string text;
  for (marlow::myrank rank : ranks) {
    // Adding 32 lowers an ASCII capital ('Q' 81 becomes 'q' 113) and would garble anything but a
    // capital letter.
    for (char c : rank_name(rank)) text += random.next(2) == 0 ? c : static_cast<char>(c + 32);
    text += separators[random.next(static_cast<unsigned>(separators.size()))];
  }
  return text;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::string_view rank_name(marlow::myrank rank) {
  return marlow::myrank_names.name(static_cast<int>(rank));
}

std::vector<marlow::myrank> ranks(int count) {
  sequence random;
  std::vector<marlow::myrank> result;
  for (int i = 0; i < count; ++i) result.push_back(static_cast<marlow::myrank>(random.next(13)));
  return result;
}

std::string file_text(const std::vector<marlow::myrank>& ranks) {
  return mixed_case_text(ranks, {" ", "\t", "\n", "  ", " \n"});
}

std::string string_text(const std::vector<marlow::myrank>& ranks) {
  // The draws advance the state alike whatever their bound, so the letter case matches file_text
  // for the same ranks.
  return mixed_case_text(ranks, {" ", "\t", "  ", " \t"});
}

// The views point into `text`, whose characters must outlive the result.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    // After trailing separators `end` equals `at`, and no empty word is added.
    if (end > at) result.push_back(text.substr(at, end - at));
    at = end;
  }
  return result;
}

void write_file(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  std::fwrite(text.data(), 1, text.size(), f);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace bench
