#!/usr/bin/env bash
# Cross-builds the translator, the shell integration, quillmar-cli and their
# tests for 64-bit Windows with mingw-w64, then runs the tests and the
# bundled examples under Wine in a fresh, throw-away Wine prefix.
# Build folder: $QUILLMAR_WINDOWS_BUILD, default build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QUILLMAR_WINDOWS_BUILD:-build/windows}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  { echo "test-windows: /usr/src/googletest is missing (run scripts/install-deps.sh)" >&2; exit 1; }

# A fresh prefix, headless and without the Mono and Gecko installers.
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
wine wineboot --init </dev/null >/dev/null 2>&1

# GoogleTest from Debian's sources, built once per build folder.
gtest=$build/googletest-install
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/$gtest" >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

# toml++ has no mingw package: its Debian headers, compiled in header-only,
# from a folder that holds them alone (never all of /usr/include).
[ -f /usr/include/toml++/toml.h ] ||
  { echo "test-windows: toml++ is missing (run scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$build/tomlplusplus"
ln -sfn /usr/include/toml++ "$build/tomlplusplus/toml++"

cmake -S . -B "$build/project" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLMAR_UI=OFF -DQUILLMAR_BENCH=OFF -DGTest_DIR="$root/$gtest/lib/cmake/GTest" \
  -DQUILLMAR_TOMLPLUSPLUS_INCLUDE_DIR="$root/$build/tomlplusplus" >/dev/null
cmake --build "$build/project" -j"$jobs"
# Wine can lose a test process (seen once: a table case failed with no
# output and passed when the stage ran again), so a failed test gets one
# more run; one that fails twice fails the stage. A test that hangs fails
# after ten minutes instead of holding the stage.
ctest --test-dir "$build/project" --output-on-failure -j"$jobs" --repeat until-pass:2 --timeout 600

# quillmar-cli.exe must give every bundled example's text byte for byte.
cli=$build/project/cli/quillmar-cli.exe
if [ -f "$cli" ]; then
  checked=0
  for cob in examples/*.cob; do
    [ -e "$cob" ] || continue
    expected=${cob%.cob}.listing
    [ -f "$expected" ] || continue
    wine "$cli" "$cob" </dev/null >"$scratch/out.listing"
    cmp "$scratch/out.listing" "$expected"
    checked=$((checked + 1))
  done
  echo "test-windows: $checked examples translated under Wine as expected" >&2
fi
