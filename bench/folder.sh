#!/usr/bin/env bash
# Translates a generated folder of small unit files (10,000 unless FILES says
# otherwise), as a modder runs Quillmar over a game's units: the listing with
# `quillmar-cli -d OUT --force DIR` with one job and with one job per core,
# the full source (`--decompile`, checked) with one job per core, and beside
# them one `od -An -td4 -v` per file. Prints the wall time, files per second
# and each one's ratio to od. BUILD_DIR picks the Release build folder
# (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
build=${BUILD_DIR:-build/release}
files=${FILES:-10000}
runs=${RUNS:-5}
cores=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"$cores" --target quillmar-cli quillmar_make_realistic_cob
cli=$build/cli/quillmar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quillmar_make_realistic_cob" --folder "$files" "$work/units"
"$cli" -d "$work/out" "$work/units"
translated=$(find "$work/out" -name '*.bos' | wc -l)
[ "$translated" -eq "$files" ] || { echo "folder.sh: $translated of $files files translated" >&2; exit 1; }
echo "$files files, $(du -sb "$work/units" | cut -f1) bytes in, $(du -sb "$work/out" | cut -f1) bytes out"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --command-name="-j 1" "$cli -j 1 -d $work/out --force $work/units" \
  --command-name="-j $cores" "$cli -j $cores -d $work/out --force $work/units" \
  --command-name="--decompile -j $cores" "$cli --decompile -j $cores -d $work/src --force $work/units" \
  --command-name="od per file" "find $work/units -name '*.cob' -exec od -An -td4 -v {} \\; >/dev/null"

jq -r --argjson files "$files" '(.results[] | select(.command == "od per file") | .mean) as $od | .results[] |
  "\(.command): \(.mean * 1000 | round) ms, \($files / .mean | round) files/s, \($od / .mean * 10 | round / 10) times od"' \
  "$work/times.json"
