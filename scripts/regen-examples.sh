#!/usr/bin/env bash
# Rebuilds the bundled examples: the .cob files from the generator, then the
# .bos text beside each from quillmar-cli. Read the changed .bos files before
# committing them: the examples test takes them as the expected text.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/examples -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_UI=OFF >/dev/null
cmake --build build/examples --target quillmar_make_examples quillmar-cli -j"$(nproc)" >/dev/null
build/examples/tests/examples/quillmar_make_examples examples
build/examples/cli/quillmar-cli --force -d examples examples
git status --short examples
