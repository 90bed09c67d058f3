#!/usr/bin/env bash
# Takes the desktop app's screenshots in docs/ on a virtual X display (Xvfb)
# with a window manager (openbox), so that the title bar shows:
#   docs/screenshot.png               a bundled example as the app opens it
#   docs/screenshot-full-source.png   its full source, coloured, with line numbers and the outline
#   docs/screenshot-compile-error.png a compile error marked in the text and listed in the messages panel
# The keys are typed into the app with xdotool, as a user would.
#   scripts/screenshot.sh [tank|factory|aircraft]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_BUILD_DIR:-build/app}
example=${1:-tank}

needed=()
for tool in Xvfb:xvfb xauth:xauth openbox:openbox import:imagemagick xdotool:xdotool xwininfo:x11-utils; do
  command -v "${tool%%:*}" >/dev/null || needed+=("${tool#*:}")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${needed[@]}"
fi
# A build folder already set up keeps its options (its tests, say).
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF >/dev/null
cmake --build "$build" --target quillmar -j"$(nproc)" >/dev/null

# The app registers itself on every start: keep that out of the user's own
# desktop configuration.
scratch=$(mktemp -d)
display=:97
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp &
xvfb=$!
wm=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=$display HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# The example is opened from a folder of its own, so that the window names
# no folder of this machine.
mkdir "$scratch/units"
cp "examples/$example.cob" "$scratch/units/"
app_path=$(realpath "$build/ui/quillmar")
docs=$PWD/docs
(cd "$scratch/units" && exec env QT_QPA_PLATFORM=xcb "$app_path" "$example.cob") &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name "^Quillmar -Beta" 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshot.sh: the app's window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$window"
shot() {
  sleep 1
  import -window root "$docs/$1"
  echo "docs/$1"
}
keys() { xdotool key --window "$window" --delay 150 "$@"; sleep 0.5; }

shot screenshot.png

# View > Full source, Colour syntax, Line numbers, Outline.
keys alt+v f
keys alt+v s
keys alt+v n
keys alt+v o
shot screenshot-full-source.png

# A slip: the semicolon after line 9's statement goes; then Compile to Cob (Ctrl+B).
keys ctrl+Home Down Down Down Down Down Down Down Down End BackSpace
keys ctrl+b
shot screenshot-compile-error.png
