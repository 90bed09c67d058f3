#!/usr/bin/env bash
# The translator's tests under ThreadSanitizer: a single file is translated
# (and decompiled, and checked) in stretches on several threads, and any data
# race there fails this stage.
# Build folder: $QUILLMAR_TSAN_BUILD, default build/threads.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_TSAN_BUILD:-build/threads}
jobs=$(nproc)

cmake --preset threads -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target listing_tests decompile_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" -R '^(Parallel|Layout|DecompileParallel|RunTasks)\.'
