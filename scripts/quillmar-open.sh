#!/usr/bin/env bash
# Builds the desktop app if needed and starts it on a COB file:
#   scripts/quillmar-open.sh [FILE.cob]     (no file: an empty window)
# Like every start of the app, this registers it as the opener of .cob files.
set -euo pipefail
args=()
for name in "$@"; do args+=("$(realpath -m -- "$name")"); done
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF >/dev/null
cmake --build build/app --target quillmar -j"$(nproc)" >/dev/null
exec build/app/ui/quillmar "${args[@]}"
