#!/usr/bin/env bash
# Compiles one generated realistic BOS unit (25 MiB unless SIZE says
# otherwise) and measures, side by side in one run on the same file:
#   quillmar-cli --compile FILE.bos > /dev/null    against    cpp -P FILE.bos > /dev/null
# (the C preprocessor alone, which only reads and copies the text). Both
# write to /dev/null, so that neither pays for filling the page cache of an
# output file (the compiler writes its COB file to standard output when no
# -o is given). The peak memory is measured with the COB file written to a
# file, as usual. It prints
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
  -n compiler "$cli --compile $bos > /dev/null" \
  -n cpp "cpp -P $bos > /dev/null"

measure_peak "${run[@]}"

ratios "$work/times.json" compiler cpp "$input" "$output" "$peak_kib" 5 1.5
