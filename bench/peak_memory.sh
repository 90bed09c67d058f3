#!/usr/bin/env bash
# The peak resident size of quillmar-cli in each mode on the large generated
# inputs, as a ratio to the size of its input plus its output:
#   listing, --disassemble, --decompile (the self-check on)
#       of the decompiler's benchmark file (a 23 MiB unit compiled, DSIZE)
#   --compile of the compiler's benchmark unit (25 MiB of source, SIZE)
# Each peak is the largest of three runs under GNU time, the text going to
# /dev/null (the COB file to a file in the temporary folder). It prints one
# line per mode and fails when a ratio is above LIMIT (default 1.5).
# BUILD_DIR picks the Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/ratios.sh
large_unit "${SIZE:-25M}"
limit=${LIMIT:-1.5}
cob=$work/large.cob
"$build/bench/quillmar_make_large_bos" "${DSIZE:-23M}" "$work/decompiled.bos"
"$cli" --compile "$work/decompiled.bos" -o "$cob"
rm "$work/decompiled.bos"

missed=0
# peak_ratio NAME INPUT OUTPUT COMMAND...: OUTPUT is the file the command's
# output was written to once, for its size.
peak_ratio() {
  local name=$1 input output
  input=$(stat -c %s "$2")
  output=$(stat -c %s "$3")
  rm "$3"
  shift 3
  measure_peak "$@"
  awk -v name="$name" -v input="$input" -v output="$output" -v peak="$peak_kib" -v limit="$limit" 'BEGIN {
    ratio = peak * 1024 / (input + output)
    printf "%-12s input %6.1f MiB, output %6.1f MiB, peak %6.1f MiB: %.2f times input plus output (target at most %s)\n",
      name, input / 1048576, output / 1048576, peak / 1024, ratio, limit
    exit ratio > limit
  }' || { echo "MISSED: $name"; missed=1; }
}

"$cli" "$cob" > "$work/out"
peak_ratio listing "$cob" "$work/out" "$cli" "$cob"
"$cli" --disassemble "$cob" > "$work/out"
peak_ratio disassembly "$cob" "$work/out" "$cli" --disassemble "$cob"
"$cli" --decompile "$cob" > "$work/out"
peak_ratio decompile "$cob" "$work/out" "$cli" --decompile "$cob"
"$cli" --compile --force "$bos" -o "$work/out"
peak_ratio compile "$bos" "$work/out" "$cli" --compile --force "$bos" -o "$work/compiled.cob"
exit "$missed"
