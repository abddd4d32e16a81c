#!/usr/bin/env bash
# Peak resident memory and time of testmarlow reading large standard inputs:
# 10 bytes, then 1, 10 and 100 MB of blanks and a single word of that size,
# each from a regular file and through a pipe. The readers keep one character
# of look-ahead and a buffer as long as the longest name, so the peak must not
# grow with the input (at most 1 MiB above the 10-byte run) and the time must
# grow linearly; the script fails when the memory does not hold.
# Usage: bench/memory.sh   (builds the bench preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
build_preset bench testmarlow peak_rss
program=build/bench/program/testmarlow
runner=build/bench/bench/peak_rss
scratch_folder

row() { # input size how file
  local result
  if [ "$3" = pipe ]; then
    result=$($runner --pipe "$4" "$program")
  else
    result=$($runner "$4" "$program")
  fi
  # shellcheck disable=SC2086
  printf '%-8s %-6s %-5s %10s %9s %7s\n' "$1" "$2" "$3" $result
  echo "$1 $2 $3 $result" >>"$work/results"
}

printf '%-8s %-6s %-5s %10s %9s %7s\n' input size how peak_KiB seconds status
printf 'ace spades' >"$work/small"
row small 10B file "$work/small"
row small 10B pipe "$work/small"
for mb in 1 10 100; do
  head -c $((mb * 1000000)) /dev/zero | tr '\0' ' ' >"$work/blanks"
  head -c $((mb * 1000000)) /dev/zero | tr '\0' 'k' >"$work/word"
  for how in file pipe; do
    row blanks "${mb}MB" "$how" "$work/blanks"
    row word "${mb}MB" "$how" "$work/word"
  done
done

# The verdict: the largest peak against the 10-byte run's, and the time per
# megabyte at each size.
awk '
  $1 == "small" { if (small == "" || $4 < small) small = $4 }
  $1 != "small" { if ($4 > largest) largest = $4
                  mb = $2; sub("MB", "", mb); t[mb] += $5; n[mb] += 1 }
  END {
    spread = largest - small
    printf "peak RSS: %d KiB for 10 bytes, at most %d KiB for up to 100 MB (+%d KiB, limit 1024)\n",
           small, largest, spread
    printf "time per MB: %.4f s at 1 MB, %.4f s at 10 MB, %.4f s at 100 MB\n",
           t[1] / n[1], t[10] / n[10] / 10, t[100] / n[100] / 100
    exit spread > 1024
  }' "$work/results"
