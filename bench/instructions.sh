#!/usr/bin/env bash
# Instruction counts from valgrind --tool=callgrind, which stay the same from
# run to run on a shared machine:
#  - per name, for each compared case of cases.cpp (one pass over 100,000
#    names, only the pass counted), with the library's count divided by the
#    case's: the library's share of what the code written instead costs;
#  - per whole run of testmarlow (linked statically and dynamically) and of
#    the C floor (linked both ways) on "king hearts", with the ratio to the
#    dynamically linked C floor, and the part of the static run spent in the
#    fault handler's query of its stack (pthread_getattr_np);
#  - the functions where a name read from a file spends its instructions.
#
# Usage: bench/instructions.sh [build-dir] [figures-file]
#   (default build/bench, preset bench). With a figures file, each figure is
#   also appended to it as "<case or program> <count>", for tools/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
build=${1:-build/bench}
figures=${2:-/dev/null}
names=100000
scratch_folder

# The instructions counted in the callgrind output file $1.
total() {
  awk '/^(summary|totals):/ { print $2; exit }' "$1"
}

# count_case CASE: instructions of one pass of CASE.
count_case() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$2.out" --collect-atstart=no \
    --toggle-collect='*measured_pass*' "$build/bench/run_case" "$1" >/dev/null 2>"$work/log"
  total "$work/$2.out"
}

# count_run PROGRAM: instructions of a whole run on "king hearts"; the
# profile stays in $work/PROGRAM.out.
count_run() {
  printf 'king hearts\n' >"$work/input"
  valgrind --tool=callgrind --callgrind-out-file="$work/$(basename "$1").out" "$1" \
    <"$work/input" >/dev/null 2>"$work/log"
  total "$work/$(basename "$1").out"
}

echo "instructions per name (callgrind, $names names a pass)"
printf '%-30s %14s %16s\n' case instr/name library/case
library=0
i=0
while read -r name; do
  count=$(count_case "$name" "case$i")
  i=$((i + 1))
  [[ $name == */library ]] && library=$count
  echo "$name $count" >>"$figures"
  awk -v n="$name" -v c="$count" -v l="$library" -v k="$names" \
    'BEGIN { printf "%-30s %14.1f %16.2f\n", n, c / k, l / c }'
done < <("$build/bench/run_case" 2>&1 | sed -n 's/^  //p')

echo
echo "instructions per whole run on \"king hearts\" (callgrind)"
floor=$(count_run "$build/bench/c_floor")
printf '%-30s %14s %16s\n' program instructions program/floor
for program in c_floor c_floor_static testmarlow_static testmarlow_dynamic; do
  count=$(count_run "$build/bench/$program")
  echo "$program $count" >>"$figures"
  awk -v n="$program" -v c="$count" -v f="$floor" \
    'BEGIN { printf "%-30s %14d %16.2f\n", n, c, c / f }'
done
stack_query=$(callgrind_annotate --inclusive=yes "$work/testmarlow_static.out" 2>/dev/null |
  awk '/pthread_getattr_np/ { gsub(",", "", $1); print $1; exit }')
echo "testmarlow_static_stack_query ${stack_query:-0}" >>"$figures"
echo "of testmarlow_static, the fault handler's stack query (pthread_getattr_np): ${stack_query:-0}"

echo
echo "where read_file/library spends its instructions (self cost, top 12)"
callgrind_annotate --inclusive=no "$work/case0.out" 2>/dev/null |
  sed -n '/^Ir/,$p' | grep -v '^-' | head -14
