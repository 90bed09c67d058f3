#!/usr/bin/env bash
# Compiles one generated realistic BOS unit (25 MiB unless SIZE says
# otherwise) and measures, side by side in one run on the same file:
#   quillmar-cli --compile FILE.bos -o OUT.cob    against    cpp -P FILE.bos > /dev/null
# (the C preprocessor alone, which only reads and copies the text). It prints
# the speed ratio (cpp's mean time over the compiler's) and the memory ratio
# (the compiler's peak resident size over input plus output size) and fails
# when the first is below 5 or the second above 1.5. BUILD_DIR picks the
# Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
runs=${RUNS:-10}
large_unit "${SIZE:-25M}"
out=$work/large.cob

# --force: each run replaces the output of the one before.
run=("$cli" --compile --force "$bos" -o "$out")
"${run[@]}"
input=$(stat -c %s "$bos")
output=$(stat -c %s "$out")

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n compiler "${run[*]}" \
  -n cpp "cpp -P $bos > /dev/null"

measure_peak "${run[@]}"

ratios "$work/times.json" compiler cpp "$input" "$output" "$peak_kib" 5 1.5
