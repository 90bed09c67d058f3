#!/usr/bin/env bash
# Installs the Debian packages a build needs, once: "minimal" for the
# command-line translator, "all" (the default) for everything the tests use,
# "bench" for that and the measuring tools of bench/*.sh.
set -euo pipefail
profile=${1:-all}
packages=(cmake g++ make pkg-config libtomlplusplus-dev nlohmann-json3-dev)
if [ "$profile" = all ] || [ "$profile" = bench ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             qt6-base-dev qt6-svg-dev libgl-dev xvfb xauth
             clang libclang-rt-dev clang-format clang-tidy
             g++-mingw-w64-x86-64 wine wine64
             xdg-utils shared-mime-info desktop-file-utils
             dpkg-dev file lintian man-db bash-completion neovim)
  # The editors' stage runs npm; a Node.js from elsewhere brings its own.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi
if [ "$profile" = bench ]; then
  packages+=(hyperfine jq time)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
