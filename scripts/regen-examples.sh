#!/usr/bin/env bash
# Rebuilds the bundled examples from their sources: each examples/NAME.bos
# compiled into NAME.cob, and the listing of that file into NAME.listing.
# Read the changed files before committing them: the examples test takes
# them as the expected bytes and text.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/examples -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_UI=OFF >/dev/null
cmake --build build/examples --target quillmar_make_examples -j"$(nproc)" >/dev/null
build/examples/tests/examples/quillmar_make_examples examples
git status --short examples
