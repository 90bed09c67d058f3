#!/usr/bin/env bash
# Decompiles one generated COB unit in the standard layout (about 25 MiB
# unless SIZE says otherwise: a generated realistic BOS unit compiled by
# quillmar-cli) and measures, side by side in one run on the same file:
#   quillmar-cli --decompile FILE > /dev/null    against    od -An -td4 -v FILE > /dev/null
# with the self-check on, as by default. It prints the speed ratio (od's mean
# time over the decompiler's) and the memory ratio (the decompiler's peak
# resident size over input plus output size) and fails when the first is
# below 15 or the second above 1.5. BUILD_DIR picks the Release build folder
# (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
runs=${RUNS:-10}
large_unit "${SIZE:-23M}"
cob=$work/large.cob
"$cli" --compile "$bos" -o "$cob"
# The file must decompile with every script exact; its text gives the output size.
"$cli" --decompile -v "$cob" -o "$work/large.out.bos" 2>&1 | tee "$work/summary"
grep -qE ': ([0-9]+) scripts, \1 exact, 0 equivalent, 0 not rebuilt; ' "$work/summary"
input=$(stat -c %s "$cob")
output=$(stat -c %s "$work/large.out.bos")
rm "$work/large.out.bos"

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n decompiler "$cli --decompile $cob > /dev/null" \
  -n od "od -An -td4 -v $cob > /dev/null"

measure_peak "$cli" --decompile "$cob"

ratios "$work/times.json" decompiler od "$input" "$output" "$peak_kib" 15 1.5
