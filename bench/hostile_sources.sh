#!/usr/bin/env bash
# Hostile BOS sources against the compiler's bounds: macros that multiply
# their text (16^8 statements through one argument, 8^8 through object
# macros, the same after a 1 MB comment, 2^40 tokens by doubling), headers
# that include each other twice over 30 levels, and a large but legitimate
# expansion (8^6 statements) that must compile. Prints the exit status, the
# wall time and the peak memory of `quillmar-cli --compile` for each, and
# the size of the COB file when one is written.
# BUILD_DIR picks the Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target quillmar-cli
cli=$build/cli/quillmar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# L0 is one statement, each level up eight of the one below.
eights() {
  echo "piece b;"
  echo "#define L0 hide b;"
  for ((i = 1; i <= $1; i++)); do
    printf '#define L%d' "$i"
    for _ in 1 2 3 4 5 6 7 8; do printf ' L%d' $((i - 1)); done
    echo
  done
  echo "Create() { L$1 }"
}

{
  echo "piece b;"
  echo "#define D(x) x x x x x x x x x x x x x x x x"
  echo "#define E(x) D(D(D(D(x))))"
  echo "Create() { show b; E(E(hide b;)) show b; }"
} >"$work/sixteen.bos"
eights 8 >"$work/eights.bos"
{ printf '/*%*s*/\n' 1048576 ''; cat "$work/eights.bos"; } >"$work/padded.bos"
{
  echo "piece b;"
  echo "#define M0 x"
  for ((i = 1; i <= 40; i++)); do echo "#define M$i M$((i - 1)) M$((i - 1))"; done
  echo "Go() { sleep M40; }"
} >"$work/doubling.bos"
mkdir "$work/bomb"
for ((i = 0; i < 30; i++)); do printf '#include "h%d.h"\n#include "h%d.h"\n' $((i + 1)) $((i + 1)) >"$work/bomb/h$i.h"; done
: >"$work/bomb/h30.h"
printf '#include "h0.h"\npiece b;\nGo() {}\n' >"$work/bomb/unit.bos"
eights 6 >"$work/legit.bos"

printf '%-28s %6s %10s %12s %12s\n' "source" "exit" "seconds" "peak RSS MB" "COB bytes"
for name in sixteen eights padded doubling bomb/unit legit; do
  src=$work/$name.bos
  rm -f "$work/out.cob"
  status=0
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$cli" --compile "$src" -o "$work/out.cob" 2>"$work/err.txt" || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time.txt")
  bytes=$( [ -f "$work/out.cob" ] && wc -c <"$work/out.cob" || echo "-")
  printf '%-28s %6s %10.2f %12.1f %12s\n' "$name.bos ($(wc -c <"$src") B)" "$status" "$seconds" "$(echo "$kb / 1024" | bc -l)" "$bytes"
done
