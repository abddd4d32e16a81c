#!/usr/bin/env bash
# The largest vocabulary of generated names (w000000, w000001, ...) that
# builds with the limits of constant evaluation the installed package passes
# (cmake/constexpr_limits.txt), under each compiler, within a budget of
# memory and CPU time: a count that builds is raised (doubled past the known
# good one), then the gap between the largest that built and the smallest
# that did not is halved until it is below STEP literals. Each compile prints
# its count, status, CPU seconds, wall seconds and peak memory.
#
# Usage: bench/vocabulary_cap.sh [compiler[:good[:bad]]...]
#   good: a count known to build (default 100000); bad: one known not to
#   (default none: doubled from good until one fails).
# Environment: CAP_MEMORY_GB (24), CAP_CPU_SECONDS (600), CAP_STEP (4096).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lists=$here/tests/enum_io/vocabulary_list.sh
. "$here/tools/lib.sh"
scratch_folder
memory_kb=$((${CAP_MEMORY_GB:-24} * 1024 * 1024))
cpu_seconds=${CAP_CPU_SECONDS:-600}
step=${CAP_STEP:-4096}

limit_flag() {
  local id=GNU
  [[ $1 == clang* ]] && id=Clang
  awk -v id="$id" '$1 == id { print $2 }' "$here/cmake/constexpr_limits.txt"
}

# builds COMPILER COUNT: compiles a declaration of COUNT literals with -O2
# and the package's flag; prints a line and succeeds when it built.
builds() {
  local src=$work/cap_$2.cpp status=ok
  {
    echo '#include "enum_io/enumeration_io.h"'
    "$lists" generated "$2" words
    echo 'int main() { return enum_io::find_name<words_names>("w000000") == 0 ? 0 : 1; }'
  } >"$src"
  (ulimit -v "$memory_kb" -t "$cpu_seconds"
   /usr/bin/time -v -o "$work/time" "$1" -std=c++20 -O2 "$(limit_flag "$1")" -I"$here" \
     -c "$src" -o "$work/cap.o" 2>"$work/errors") || status=fails
  if [ $status = fails ]; then
    if grep -q 'operation count exceeds\|step limit\|constexpr-steps' "$work/errors"; then
      status=fails:operations
    elif grep -q 'constexpr-loop-limit\|loop iterations' "$work/errors"; then status=fails:loop
    elif grep -q 'memory\|bad_alloc' "$work/errors"; then status=fails:memory
    elif grep -q 'signal 9\|signal 24\|Killed' "$work/time" "$work/errors"; then
      status=fails:cpu-time
    fi
    grep -m1 'error' "$work/errors" | cut -c1-200 >&2 || true
  fi
  rm -f "$src" "$work/cap.o"
  awk -v c="$2" -v s="$status" -v x="$1" -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
    /User time/ { cpu += $2 } /System time/ { cpu += $2 } /Maximum resident/ { kb = $2 }
    END { printf "%-8s %8d %-15s cpu %7.1f s  wall %7.1f s  peak %6d MB\n", x, c, s, cpu, wall, kb / 1024 }' \
    "$work/time"
  [ $status = ok ]
}

searches=("$@")
[ $# -gt 0 ] || searches=(g++ clang++)
for search in "${searches[@]}"; do
  IFS=: read -r cxx good bad <<<"$search"
  good=${good:-100000}
  if [ -z "${bad:-}" ]; then
    bad=$((good * 2))
    while builds "$cxx" "$bad"; do
      good=$bad
      bad=$((bad * 2))
    done
  fi
  while [ $((bad - good)) -gt "$step" ]; do
    middle=$(((good + bad) / 2))
    if builds "$cxx" "$middle"; then good=$middle; else bad=$middle; fi
  done
  echo "$cxx: $good literals build, $bad do not"
done
