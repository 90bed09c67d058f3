# Sourced by the side-by-side benchmarks.

# The largest resident size in KiB of three runs of a command (output to
# /dev/null), in peak_kib.
#   measure_peak COMMAND...
measure_peak() {
  local kib
  peak_kib=0
  for _ in 1 2 3; do
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
    if [ "$kib" -gt "$peak_kib" ]; then peak_kib=$kib; fi
  done
}

# Builds quillmar-cli and the generator in the Release build folder
# (BUILD_DIR, default build/release) and writes a generated realistic BOS
# unit of SIZE into a temporary folder that goes on exit; sets build, cli,
# work and bos.
#   large_unit SIZE
large_unit() {
  scripts/install-deps.sh bench
  build=${BUILD_DIR:-build/release}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target quillmar-cli quillmar_make_large_bos
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  bos=$work/large.bos
  cli=$build/cli/quillmar-cli
  "$build/bench/quillmar_make_large_bos" "$1" "$bos"
}

# Reads the two commands' mean times
# from hyperfine's JSON and prints the speed ratio (the other command's time
# over ours) and the memory ratio (our peak resident size over input plus
# output size); returns non-zero when either misses its target.
#   ratios JSON OURS OTHER INPUT_BYTES OUTPUT_BYTES PEAK_KIB SPEED_TARGET MEMORY_TARGET
ratios() {
  local ours_s other_s
  ours_s=$(jq ".results[] | select(.command == \"$2\") | .mean" "$1")
  other_s=$(jq ".results[] | select(.command == \"$3\") | .mean" "$1")
  awk -v q="$ours_s" -v o="$other_s" -v ours="$2" -v other="$3" -v input="$4" -v output="$5" -v peak="$6" \
      -v speedTarget="$7" -v memoryTarget="$8" 'BEGIN {
    speed = o / q
    memory = peak * 1024 / (input + output)
    printf "input  %.1f MiB, output %.1f MiB\n", input / 1048576, output / 1048576
    printf "time   %s %.1f ms, %s %.1f ms: %.2f times faster (target at least %s)\n", ours, q * 1000, other, o * 1000, speed, speedTarget
    printf "memory peak %.1f MiB: %.2f times input plus output (target at most %s)\n", peak / 1024, memory, memoryTarget
    missed = 0
    if (speed < speedTarget) { print "MISSED: speed target"; missed = 1 }
    if (memory > memoryTarget) { print "MISSED: memory target"; missed = 1 }
    exit missed
  }'
}
