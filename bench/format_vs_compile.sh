#!/usr/bin/env bash
# Formats one generated realistic BOS unit (25 MiB unless SIZE says
# otherwise), laid out badly first, and measures, side by side in one run:
#   quillmar-cli --format FILE.bos -o OUT.bos    against    quillmar-cli --compile FILE.bos -o OUT.cob
# The formatter lexes the source twice (once to lay it out, once to check
# that the text it writes holds the same tokens) and the compiler once, but
# parses too: formatting should cost no more than two compiles.
# It prints the speed ratio (the compiler's mean time over the formatter's)
# and the memory ratio (the formatter's peak resident size over input plus
# output size) and fails when the first is below 0.5 or the second above 3.
# BUILD_DIR picks the Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
runs=${RUNS:-10}
large_unit "${SIZE:-25M}"
# Every blank run of the code doubled, every indent a space more: a
# formatter's real work.
bad=$work/bad.bos
sed -e 's/ /  /g' -e 's/^\t/ \t/' "$bos" >"$bad"
out=$work/formatted.bos

run=("$cli" --format --force "$bad" -o "$out")
"${run[@]}"
input=$(stat -c %s "$bad")
output=$(stat -c %s "$out")

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n formatter "${run[*]}" \
  -n compiler "$cli --compile --force $bad -o $work/large.cob"

measure_peak "${run[@]}"

ratios "$work/times.json" formatter compiler "$input" "$output" "$peak_kib" 0.5 3
