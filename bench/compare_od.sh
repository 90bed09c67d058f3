#!/usr/bin/env bash
# Translates one generated realistic COB file (64 MiB unless SIZE says
# otherwise) and measures, side by side in one run on the same file:
#   quillmar-cli FILE > /dev/null      against      od -An -td4 -v FILE > /dev/null
# It prints the speed ratio (od's mean time over quillmar-cli's) and the
# memory ratio (quillmar-cli's peak resident size over input plus output
# size) and fails when the first is below 50 or the second above 1.5.
# BUILD_DIR picks the Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
scripts/install-deps.sh bench
build=${BUILD_DIR:-build/release}
size=${SIZE:-64M}
runs=${RUNS:-10}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillmar-cli quillmar_make_realistic_cob
cli=$build/cli/quillmar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cob=$work/realistic.cob
"$build/bench/quillmar_make_realistic_cob" "$size" "$cob"
# The file must translate without error; its text gives the output size.
"$cli" "$cob" > "$work/realistic.bos"
input=$(stat -c %s "$cob")
output=$(stat -c %s "$work/realistic.bos")
rm "$work/realistic.bos"

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n quillmar-cli "$cli $cob > /dev/null" \
  -n od "od -An -td4 -v $cob > /dev/null"

measure_peak "$cli" "$cob"

ratios "$work/times.json" quillmar-cli od "$input" "$output" "$peak_kib" 50 1.5
