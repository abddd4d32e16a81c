#!/usr/bin/env bash
# A vocabulary of 100,000 generated names (w00000 .. w99999: 32-bit values
# and offsets), declared in one line and built with each compiler under the
# limits of constant evaluation that the installed package passes
# (cmake/constexpr_limits.txt): every name, in its case and in upper case,
# must find its value, and each value's name be the literal in upper case.
# Usage: tests/enum_io/huge_vocabulary.sh [compiler...]   (default g++ clang++)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/lib.sh"
scratch_folder
count=100000

{
  echo '#include <cstdio>'
  echo '#include <string>'
  echo '#include <string_view>'
  echo '#include "enum_io/enumeration_io.h"'
  "$root/tests/enum_io/vocabulary_list.sh" generated $count words
  cat <<'CPP'
static_assert(sizeof(words) == 4 && words_names.count == 100000);
static_assert(sizeof(words_names.offsets[0]) == 4 && words_names.offsets.back() == 600001);

int main() {
  int failures = 0;
  std::string_view list(words_literals::text, sizeof(words_literals::text) - 1);
  for (int pos = 0; pos < words_names.count; ++pos) {
    const std::size_t comma = list.find(", ");
    const std::string_view literal = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 2);
    std::string upper(literal);
    for (char& c : upper) c = enum_io::to_upper(c);
    const int found = enum_io::find_name<words_names>(literal);
    const int found_upper = enum_io::find_name<words_names>(upper);
    if (found != pos || found_upper != pos || words_names.name(pos) != upper) {
      if (++failures <= 10)
        std::printf("%.*s: found %d and %d, not %d; name %.*s\n", int(literal.size()),
                    literal.data(), found, found_upper, pos, int(words_names.name(pos).size()),
                    words_names.name(pos).data());
    }
  }
  for (std::string_view word : {"w100000", "w0000", "x00000", "W99999_"})
    if (enum_io::find_name<words_names>(word) != -1) ++failures, std::printf("%s found\n", word.data());
  std::printf("%d of %d names wrong\n", failures, words_names.count);
  return failures == 0 ? 0 : 1;
}
CPP
} >"$work/huge.cpp"

compilers=("$@")
[ $# -gt 0 ] || compilers=(g++ clang++)
status=0
for cxx in "${compilers[@]}"; do
  id=GNU
  [[ $cxx == clang* ]] && id=Clang
  flag=$(awk -v id="$id" '$1 == id { print $2 }' "$root/cmake/constexpr_limits.txt")
  echo "=== $cxx $flag: $count names"
  if ! "$cxx" -std=c++20 -O1 "$flag" -I"$root" "$work/huge.cpp" -o "$work/huge"; then
    echo "huge vocabulary: $cxx does not build it"
    status=1
    continue
  fi
  "$work/huge" || status=1
done
exit $status
