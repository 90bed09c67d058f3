#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (errors fail, warnings
# are shown), installs it with dpkg (apt-get pulls in its dependencies), runs
# the installed programs and files, and purges the package again.
# Build folder: $QUILLMAR_PACKAGE_BUILD, default build/deb. Needs root (or
# sudo) for dpkg and apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_PACKAGE_BUILD:-build/deb}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

for tool in dpkg-shlibdeps lintian file man; do
  command -v "$tool" >/dev/null || { echo "test-package: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLMAR_TESTS=OFF -DQUILLMAR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/quillmar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/quillmar_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "test-package: $deb was not made" >&2; exit 1; }

echo "test-package: $deb depends on: $(dpkg-deb -f "$deb" Depends)" >&2
# quillmar-cli reads quillmar.toml with Debian's shared toml++.
dpkg-deb -f "$deb" Depends | grep -q 'libtomlplusplus3' ||
  { echo "test-package: the package does not depend on libtomlplusplus3" >&2; exit 1; }
dpkg-deb -c "$deb" >"$build/contents.txt"
for file in ./usr/bin/quillmar-cli ./usr/bin/quillmar ./usr/bin/quillmar-lsp ./usr/share/man/man1/quillmar-cli.1.gz \
            ./usr/share/man/man1/quillmar-lsp.1.gz \
            ./usr/share/man/man1/quillmar.1.gz ./usr/share/applications/quillmar.desktop \
            ./usr/share/mime/packages/quillmar.xml ./usr/share/bash-completion/completions/quillmar-cli \
            ./usr/share/icons/hicolor/scalable/apps/quillmar.svg \
            ./usr/share/icons/hicolor/48x48/apps/quillmar.png ./usr/share/doc/quillmar/copyright \
            ./usr/share/doc/quillmar/changelog.gz; do
  grep -q " $file\$" "$build/contents.txt" || { echo "test-package: $file is not in the package" >&2; exit 1; }
done
# `cmake --install` into another prefix puts the same files there.
prefix=$(mktemp -d)
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quillmar-cli share/man/man1/quillmar-cli.1.gz share/applications/quillmar.desktop \
            share/icons/hicolor/256x256/apps/quillmar.png; do
  [ -f "$prefix/$file" ] || { echo "test-package: cmake --install did not write $file" >&2; exit 1; }
done
rm -rf "$prefix"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate shell/data/quillmar.desktop
fi

# Lintian: E: lines fail the stage, W: and I: lines are shown only.
lintian --tag-display-limit 0 "$deb" >"$build/lintian.txt" 2>&1 || true
cat "$build/lintian.txt" >&2
if grep -q '^E:' "$build/lintian.txt"; then
  echo "test-package: lintian found errors" >&2
  exit 1
fi

# Install on this machine, use the installed files, remove again.
$sudo dpkg -i "$deb" || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -f -y -q --no-install-recommends
dpkg-query -W -f='${Status}\n' quillmar | grep -q 'install ok installed'
cleanup() { $sudo dpkg --purge quillmar >/dev/null || true; }
trap cleanup EXIT
[ "$(command -v quillmar-cli)" = /usr/bin/quillmar-cli ]
quillmar-cli /usr/share/doc/quillmar/examples/tank.cob | cmp - examples/tank.listing
quillmar-cli --version >/dev/null
quillmar-lsp --version >/dev/null
if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
  echo "test-package: this dpkg leaves out man pages; man -w not checked" >&2
else
  man -w quillmar-cli
  man -w quillmar-lsp
  man -w quillmar
fi
grep -q 'application/x-cob-2-bos' /usr/share/mime/globs2 2>/dev/null ||
  ! command -v update-mime-database >/dev/null
# The installed app, started once, writes its association as the installed
# entry's own: quillmar.desktop with the installed program and theme icon.
quillmar --version >/dev/null
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen timeout 10 quillmar >/dev/null 2>&1 || true
entry=$home/.local/share/applications/quillmar.desktop
grep -qx 'Exec=/usr/bin/quillmar %f' "$entry" && grep -qx 'Icon=quillmar' "$entry" ||
  { echo "test-package: the installed app did not write $entry as the installed entry" >&2; exit 1; }
rm -rf "$home"
for size in 16 24 32 48 64 128 256; do
  file /usr/share/icons/hicolor/${size}x${size}/apps/quillmar.png | grep -q "PNG image data, $size x $size," ||
    { echo "test-package: the ${size}x${size} icon is not a $size px PNG" >&2; exit 1; }
done
bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null || exit 0
         source /usr/share/bash-completion/completions/quillmar-cli
         complete -p quillmar-cli' >/dev/null
trap - EXIT
$sudo dpkg --purge quillmar
[ ! -e /usr/bin/quillmar-cli ]
echo "test-package: $deb built, checked, installed, used and removed" >&2
