// Fuzz target: reading names from a string with suit_io, rank_io and
// player_io.
//
// The input is the string. Each instance reads it from index 1 and from an
// index so high that the string ends at the largest index there is; then the
// words are read one after another, each from just after the last one, as a
// caller walks a line. Every result (value and `last`, or error kind and
// message) must be the model's, and so must the bounds the scanner finds;
// the string must be left as it was.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "enum_io/enumeration_aux.h"
#include "enum_io/indexed_string.h"
#include "fuzz/reading_model.h"
#include "marlow/marlow.h"

namespace {

namespace model = reading_model;

// One read of `instance` from `text` numbered from `first`, checked.
template <typename Instance>
model::outcome check_read(const Instance& instance, const model::vocabulary& v,
                          std::string_view text, int first, long long& last) {
  int real_last = -7;
  const model::outcome real = model::observe([&] {
    return static_cast<int>(instance.get(enum_io::const_indexed_string(text, first), real_last));
  });
  long long model_last = -7;
  const model::outcome expected = model::read_from_string(v, text, first, model_last);
  if (!(real == expected))
    model::disagree("get from a string of " + v.place, real.show(), expected.show());
  if (!real.is_error()) {
    if (real_last != model_last) {
      model::disagree("last of " + v.place, std::to_string(real_last), std::to_string(model_last));
    }
    last = real_last;
  }
  return real;
}

template <typename Instance>
void check_instance(const Instance& instance, const model::vocabulary& v, std::string_view text) {
  long long last = 0;
  check_read(instance, v, text, 1, last);
  // The same string at the top of the index range: no index may step past it.
  const long long top = INT_MAX - static_cast<long long>(text.size()) + 1;
  const int high_first = static_cast<int>(top > INT_MAX ? INT_MAX : top);
  check_read(instance, v, text, high_first, last);

  // Word after word, each read going on after the last one.
  std::size_t from = 0;
  while (from < text.size()) {
    const std::string_view rest = text.substr(from);
    const model::outcome o = check_read(instance, v, rest, 1, last);
    if (o.is_error()) break;
    from += static_cast<std::size_t>(last);
  }
}

// The scanner alone: the bounds of the first word, which the instances'
// lookups cannot show when the word is no name.
void check_scan(std::string_view text, int first) {
  enum_io::enumeration_aux::enum_lit_bounds real_bounds{};
  const model::outcome real = model::observe([&] {
    real_bounds =
        enum_io::enumeration_aux::scan_enum_lit(enum_io::const_indexed_string(text, first));
    return 0;
  });
  std::size_t start = 0, stop = 0;
  const model::outcome expected = model::scan_string(text, start, stop);
  if (!(real == expected)) model::disagree("scan_enum_lit", real.show(), expected.show());
  if (expected.is_error()) return;
  const long long model_start = first + static_cast<long long>(start);
  const long long model_stop = first + static_cast<long long>(stop);
  if (real_bounds.start != model_start || real_bounds.stop != model_stop) {
    model::disagree("scan_enum_lit bounds",
                    std::to_string(real_bounds.start) + ".." + std::to_string(real_bounds.stop),
                    std::to_string(model_start) + ".." + std::to_string(model_stop));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string before = text;
  check_scan(text, 1);
  check_instance(marlow::suit_io, model::suits(), text);
  check_instance(marlow::rank_io, model::ranks(), text);
  check_instance(marlow::player_io, model::players(), text);
  if (text != before) model::disagree("the string read", "changed", "unchanged");
  return 0;
}
