#!/usr/bin/env bash
# Peak resident memory and time of testmarlow reading large standard inputs:
# 10 bytes, then 1, 10 and 100 MB of blanks and a single word of that size.
# Usage: bench/memory.sh   (builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target testmarlow peak_rss >/dev/null
program=build/bench/program/testmarlow
runner=build/bench/bench/peak_rss
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'ace spades' >"$work/small"
printf '%-10s %-8s %12s %10s %6s\n' input size peak_KiB seconds status
printf '%-10s %-8s %12s %10s %6s\n' small 10B $($runner "$work/small" "$program")
for mb in 1 10 100; do
  head -c $((mb * 1000000)) /dev/zero | tr '\0' ' ' >"$work/blanks"
  head -c $((mb * 1000000)) /dev/zero | tr '\0' 'k' >"$work/word"
  printf '%-10s %-8s %12s %10s %6s\n' blanks "${mb}MB" $($runner "$work/blanks" "$program")
  printf '%-10s %-8s %12s %10s %6s\n' word "${mb}MB" $($runner "$work/word" "$program")
done
