#!/usr/bin/env bash
# The translator's tests under ThreadSanitizer: a single file is translated
# (and decompiled, and checked) in stretches on several threads, and any data
# race there fails this stage.
# Build folder: $QUILLMAR_TSAN_BUILD, default build/threads.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_TSAN_BUILD:-build/threads}
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_UI=OFF -DQUILLMAR_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j"$jobs" --target listing_tests decompile_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$build" --output-on-failure -j"$jobs" -R '^(Parallel|Layout|DecompileParallel|RunTasks)\.'
