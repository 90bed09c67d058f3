#!/usr/bin/env bash
# Builds everything and runs every test, the quick stages first so that a
# fault shows early: the house style (clang-format and clang-tidy), the
# native suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each other stage in scripts/test-*.sh (a
# short fuzz run, the translator under ThreadSanitizer, the Windows build
# under Wine, the Debian package, ...). The builds are CMakePresets.json's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== scripts/test-style.sh" >&2
bash scripts/test-style.sh

cmake --preset release
cmake --build --preset release -j"$jobs"
ctest --preset release -j"$jobs"

cmake --preset debug
cmake --build --preset debug -j"$jobs"
ctest --preset debug -j"$jobs"

for stage in scripts/test-*.sh; do
  [ -e "$stage" ] || continue
  [ "$stage" = scripts/test-style.sh ] && continue
  echo "== $stage" >&2
  bash "$stage"
done
