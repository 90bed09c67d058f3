#!/usr/bin/env bash
# The house style: every C++ file as clang-format writes it, and clang-tidy's
# checks (.clang-tidy) clean over the translator, the shell, both front
# ends and the language server. Build folder: $QUILLMAR_TIDY_BUILD, default build/tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_TIDY_BUILD:-build/tidy}

mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^examples/')
clang-format --dry-run --Werror "${sources[@]}"

cmake --preset tidy -B "$build" >/dev/null
# The Qt app's generated sources (moc, resources) must exist before tidy reads them.
cmake --build "$build" -j"$(nproc)" >/dev/null
run-clang-tidy -p "$build" -quiet -j"$(nproc)" "^$(pwd)/(translator|shell|cli|ui|lsp)/.*\.cpp$" >"$build/tidy.log" 2>&1 ||
  { grep -E 'warning:|error:' "$build/tidy.log" | sort -u; echo "test-style: clang-tidy found faults" >&2; exit 1; }
