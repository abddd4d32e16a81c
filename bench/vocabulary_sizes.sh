#!/usr/bin/env bash
# Vocabularies of 100 to 100,000 literals (tests/enum_io/vocabulary_list.sh)
# under g++ and clang++: the time and peak memory of compiling a file that
# declares one (/usr/bin/time -v, -O2), and the instructions per lookup of a
# name (find_name, valgrind --tool=callgrind) beside those of the 13 ranks.
# A build that fails under the compiler's default limits of constant
# evaluation is tried again with the limits that the installed package passes
# (cmake/constexpr_limits.txt).
#
# Usage: bench/vocabulary_sizes.sh [source-root]
#   source-root: the tree whose headers are measured (default this one), for
#   instance another commit's: git archive main errors text_streams enum_io | tar -x -C DIR
# A compile is stopped after 8 GB of address space or VOCABULARY_TIMEOUT
# seconds (600).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here}" && pwd)
lists=$here/tests/enum_io/vocabulary_list.sh
. "$here/tools/lib.sh"
scratch_folder
lookups=100000

# write_source SHAPE COUNT FILE: the declaration, the words of its list and
# a pass of `lookups` lookups over them.
write_source() {
  local list
  if [ "$1" = ranks ]; then
    list="two, three, four, five, six, seven, eight, nine, ten, jack, queen, king, ace"
  else
    list=$("$lists" "$1" "$2")
  fi
  cat >"$3" <<CPP
#include <cstdio>
#include <string_view>
#include <vector>

#include "enum_io/enumeration_io.h"

ENUM_IO_ENUMERATION(words, words_io, "words:1", $list);
static const char list_text[] = "$list";

[[gnu::noinline]] long measured_pass(const std::vector<std::string_view>& words) {
  long sum = 0;
  for (long i = 0; i < $lookups; ++i) sum += enum_io::find_name<words_names>(words[std::size_t(i) % words.size()]);
  return sum;
}

int main() {
  std::vector<std::string_view> words;
  std::string_view rest = list_text;
  for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos; rest.remove_prefix(comma + 2))
    words.push_back(rest.substr(0, comma));
  words.push_back(rest);
  const long expected = long(words.size()) * (long(words.size()) - 1) / 2 * ($lookups / long(words.size()))
                      + [&] { long s = 0; for (long i = 0; i < $lookups % long(words.size()); ++i) s += i; return s; }();
  const long sum = measured_pass(words);
  if (sum != expected) std::printf("wrong positions: %ld, not %ld\n", sum, expected);
  return sum == expected ? 0 : 1;
}
CPP
}

# limit_flags COMPILER: the raised limits of constant evaluation for it.
limit_flags() {
  local id=GNU
  [[ $1 == clang* ]] && id=Clang
  awk -v id="$id" '$1 == id { print $2 }' "$here/cmake/constexpr_limits.txt"
}

# compile COMPILER SOURCE [FLAGS]: "seconds cpu_seconds peak_MB status".
compile() {
  local status=ok
  (ulimit -v 8388608; /usr/bin/time -v -o "$work/time" timeout "${VOCABULARY_TIMEOUT:-600}" \
    "$1" -std=c++20 -O2 ${3:+"$3"} -I"$root" -c "$2" -o "${2%.cpp}.o" 2>"$work/errors") || status=fails
  if [ $status = fails ]; then
    if grep -q 'step limit\|operation count exceeds' "$work/errors"; then status=fails:limit
    elif grep -q 'memory\|Killed\|std::bad_alloc' "$work/errors"; then status=fails:memory
    elif grep -q 'Command terminated by signal\|status 124' "$work/time"; then status=fails:time
    fi
  fi
  awk -v s="$status" -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
    /User time/ { cpu += $2 } /System time/ { cpu += $2 } /Maximum resident/ { kb = $2 }
    END { printf "%.1f %.1f %d %s\n", wall, cpu, kb / 1024, s }' "$work/time"
}

# instructions SOURCE COMPILER: per lookup, from callgrind.
instructions() {
  local exe=${1%.cpp}
  "$2" -O2 "${1%.cpp}.o" -o "$exe"
  valgrind --tool=callgrind --callgrind-out-file="$exe.out" --collect-atstart=no \
    --toggle-collect='*measured_pass*' "$exe" >"$work/run" 2>"$work/log" || { echo failed; return; }
  awk -v k=$lookups '/^(summary|totals):/ { printf "%.1f", $2 / k; exit }' "$exe.out"
}

printf '%-9s %-9s %-8s %-7s %-12s %8s %8s %8s %13s %11s\n' literals shape compiler limits \
  status wall_s cpu_s peak_MB instr/lookup /13_ranks
for cxx in g++ clang++; do
  write_source ranks 13 "$work/ranks.cpp"
  read -r wall cpu peak status < <(compile "$cxx" "$work/ranks.cpp")
  ranks=$(instructions "$work/ranks.cpp" "$cxx")
  printf '%-9s %-9s %-8s %-7s %-12s %8s %8s %8s %13s %11s\n' 13 ranks "$cxx" default \
    "$status" "$wall" "$cpu" "$peak" "$ranks" 1.00
  for row in "100 generated" "1000 generated" "10000 generated" "100000 generated" \
    "100000 random"; do
    read -r count shape <<<"$row"
    src=$work/${shape}_$count.cpp
    write_source "$shape" "$count" "$src"
    limits=default
    read -r wall cpu peak status < <(compile "$cxx" "$src")
    if [[ $status == fails* ]]; then
      printf '%-9s %-9s %-8s %-7s %-12s %8s %8s %8s\n' "$count" "$shape" "$cxx" default \
        "$status" "$wall" "$cpu" "$peak"
      limits=raised
      read -r wall cpu peak status < <(compile "$cxx" "$src" "$(limit_flags "$cxx")")
    fi
    per=- ratio=-
    if [ "$status" = ok ]; then
      per=$(instructions "$src" "$cxx")
      ratio=$(awk -v a="$per" -v b="$ranks" 'BEGIN { printf "%.2f", a / b }')
    fi
    printf '%-9s %-9s %-8s %-7s %-12s %8s %8s %8s %13s %11s\n' "$count" "$shape" "$cxx" \
      "$limits" "$status" "$wall" "$cpu" "$peak" "$per" "$ratio"
  done
done
