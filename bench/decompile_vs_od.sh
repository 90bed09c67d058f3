#!/usr/bin/env bash
# Decompiles one generated COB unit in the standard layout (about 25 MiB
# unless SIZE says otherwise: a generated realistic BOS unit compiled by
# quillmar-cli) and measures, side by side in one run on the same file:
#   quillmar-cli --decompile FILE > /dev/null    against    od -An -td4 -v FILE > /dev/null
# with the self-check on, as by default. It prints the speed ratio (od's mean
# time over the decompiler's) and the memory ratio (the decompiler's peak
# resident size over input plus output size) and fails when the first is
# below 10 or the second above 2. BUILD_DIR picks the Release build folder
# (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
scripts/install-deps.sh bench
build=${BUILD_DIR:-build/release}
size=${SIZE:-23M}
runs=${RUNS:-10}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillmar-cli quillmar_make_large_bos quillmar_compile_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bos=$work/large.bos
cob=$work/large.cob
cli=$build/cli/quillmar-cli
"$build/bench/quillmar_make_large_bos" "$size" "$bos"
"$cli" --compile "$bos" -o "$cob" 2>/dev/null || "$build/bench/quillmar_compile_file" "$bos" "$cob"
# The file must decompile with every script exact; its text gives the output size.
"$cli" --decompile -v "$cob" -o "$work/large.out.bos" 2>&1 | tee "$work/summary"
grep -q "exact" "$work/summary"
input=$(stat -c %s "$cob")
output=$(stat -c %s "$work/large.out.bos")
rm "$work/large.out.bos"

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n decompiler "$cli --decompile $cob > /dev/null" \
  -n od "od -An -td4 -v $cob > /dev/null"

# Peak resident size: the largest of three runs.
peak_kib=0
for _ in 1 2 3; do
  kib=$(/usr/bin/time -f %M "$cli" --decompile "$cob" 2>&1 >/dev/null | tail -n 1)
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
done

ratios "$work/times.json" decompiler od "$input" "$output" "$peak_kib" 10 2
