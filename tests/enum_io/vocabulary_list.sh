#!/usr/bin/env bash
# Prints a list of distinct literals on one line, for declaring large
# vocabularies in tests and benchmarks:
#   vocabulary_list.sh generated N [TYPE [FILE]]   w00000, w00001, ... (five digits or more)
#   vocabulary_list.sh random N [TYPE [FILE]]      names of 3 to 12 letters and digits,
#                                            a letter first, in mixed case, from a
#                                            fixed seed; each has small and capital
#                                            letters, no two alike in upper case
# With TYPE, the list is printed inside its declaration:
#   ENUM_IO_ENUMERATION(TYPE, TYPE_io, "TYPE:1", <list>);
# and with FILE, into that file instead of standard output.
set -euo pipefail
shape=$1
count=$2
type=${3:-}
[ -n "${4:-}" ] && exec >"$4"

list() {
  case $shape in
    generated)
      awk -v n="$count" 'BEGIN {
        width = length(n - 1) < 5 ? 5 : length(n - 1)
        for (i = 0; i < n; i++) printf "%sw%0*d", (i ? ", " : ""), width, i
      }'
      ;;
    random)
      # A Lehmer generator (48271, 2^31 - 1): exact in awk's doubles, the same
      # list from any awk.
      awk -v n="$count" 'BEGIN {
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        chars = letters "0123456789"
        x = 20261215
        while (made < n) {
          x = (x * 48271) % 2147483647; len = 3 + x % 10
          x = (x * 48271) % 2147483647; name = substr(letters, 1 + x % 52, 1)
          for (k = 1; k < len; k++) {
            x = (x * 48271) % 2147483647; name = name substr(chars, 1 + x % 62, 1)
          }
          # Both cases in each: no keyword, no macro of the C library.
          if (toupper(name) == name || tolower(name) == name || toupper(name) in seen) continue
          seen[toupper(name)] = 1
          printf "%s%s", (made ? ", " : ""), name
          made++
        }
      }'
      ;;
    *)
      echo "usage: vocabulary_list.sh generated|random COUNT [TYPE]" >&2
      exit 2
      ;;
  esac
}

if [ -n "$type" ]; then
  printf 'ENUM_IO_ENUMERATION(%s, %s_io, "%s:1", %s);\n' "$type" "$type" "$type" "$(list)"
else
  list
  echo
fi
