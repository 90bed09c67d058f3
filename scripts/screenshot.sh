#!/usr/bin/env bash
# Takes docs/screenshot.png: the desktop app showing a bundled example, on a
# virtual X display (Xvfb, ImageMagick's import).
#   scripts/screenshot.sh [tank|factory|aircraft]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_BUILD_DIR:-build/app}
command -v import >/dev/null || { echo "screenshot.sh: needs ImageMagick (apt-get install imagemagick)" >&2; exit 2; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF >/dev/null
cmake --build "$build" --target quillmar -j"$(nproc)" >/dev/null

# The app registers itself on every start: keep that out of the user's own
# desktop configuration.
scratch=$(mktemp -d)
display=:97
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=$display HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# No window manager runs here to maximise the window, so it is given the
# screen's size directly.
QT_QPA_PLATFORM=xcb "$build/ui/quillmar" -qwindowgeometry 1024x640+0+0 "$PWD/examples/${1:-tank}.cob" &
app=$!
for _ in $(seq 100); do xwininfo -name "Quillmar -Beta [0.0.9]" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
import -window root docs/screenshot.png
echo "docs/screenshot.png"
