#!/usr/bin/env bash
# Builds the desktop app if needed and starts it on a COB file:
#   scripts/quillmar-open.sh [FILE.cob]     (no file: an empty window)
# Like every start of the app, this registers it as the opener of .cob files.
set -euo pipefail
args=()
for name in "$@"; do args+=("$(realpath -m -- "$name")"); done
cd "$(dirname "$0")/.."
build=${QUILLMAR_BUILD_DIR:-build/app}
# A build folder already set up keeps its options (its tests, say).
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF >/dev/null
cmake --build "$build" --target quillmar -j"$(nproc)" >/dev/null 2>&1 ||
  { echo "quillmar-open.sh: the app needs Qt 6 Widgets: run scripts/install-deps.sh" >&2; exit 2; }
exec "$build/ui/quillmar" "${args[@]}"
