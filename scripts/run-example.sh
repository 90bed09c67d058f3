#!/usr/bin/env bash
# Builds only the command-line translator and prints the listing it makes of a
# bundled example: scripts/run-example.sh [tank|factory|aircraft]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh minimal
cmake -S . -B build/cli -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF -DQUILLMAR_UI=OFF >/dev/null
cmake --build build/cli --target quillmar-cli -j"$(nproc)" >/dev/null
build/cli/cli/quillmar-cli "examples/${1:-tank}.cob"
