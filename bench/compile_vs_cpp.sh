#!/usr/bin/env bash
# Compiles one generated realistic BOS unit (25 MiB unless SIZE says
# otherwise) and measures, side by side in one run on the same file:
#   quillmar-cli --compile FILE.bos -o OUT.cob    against    cpp -P FILE.bos > /dev/null
# (the C preprocessor alone, which only reads and copies the text). It prints
# the speed ratio (cpp's mean time over the compiler's) and the memory ratio
# (the compiler's peak resident size over input plus output size) and fails
# when the first is below 2 or the second above 3. Where quillmar-cli does
# not compile, the compiler is run through bench/compile_file.cpp, which
# calls compileBos the same way. BUILD_DIR picks the Release build folder (default
# build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
scripts/install-deps.sh bench
build=${BUILD_DIR:-build/release}
size=${SIZE:-25M}
runs=${RUNS:-10}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillmar-cli quillmar_make_large_bos quillmar_compile_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bos=$work/large.bos
out=$work/large.cob
"$build/bench/quillmar_make_large_bos" "$size" "$bos"

cli=$build/cli/quillmar-cli
# --force: each run replaces the output of the one before.
run=("$cli" --compile --force "$bos" -o "$out")
if ! "${run[@]}" 2>/dev/null; then
  run=("$build/bench/quillmar_compile_file" "$bos" "$out")
  "${run[@]}"
fi
echo "compiler: ${run[*]}"
input=$(stat -c %s "$bos")
output=$(stat -c %s "$out")

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n compiler "${run[*]}" \
  -n cpp "cpp -P $bos > /dev/null"

# Peak resident size: the largest of three runs.
peak_kib=0
for _ in 1 2 3; do
  kib=$(/usr/bin/time -f %M "${run[@]}" 2>&1 >/dev/null | tail -n 1)
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
done

ratios "$work/times.json" compiler cpp "$input" "$output" "$peak_kib" 2 3
