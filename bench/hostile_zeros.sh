#!/usr/bin/env bash
# A hostile file made mostly of zeros, at growing sizes (128 MB to 1 GB
# unless SIZES_MB says otherwise): the header asks for one piece and one
# script whose code runs from byte 44 to the end of the file (CodeEnd is the
# largest 32-bit number), so the translator reads and walks every zero word.
# Prints the wall time and the peak memory of `quillmar-cli FILE >/dev/null`
# for each size, to show that both grow linearly with the file.
# BUILD_DIR picks the Release build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
build=${BUILD_DIR:-build/release}
sizes=${SIZES_MB:-128 256 512 1024}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillmar-cli
cli=$build/cli/quillmar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# printf escapes of a signed 32-bit number in little-endian order.
le32() {
  local v=$(($1 & 0xFFFFFFFF))
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
}
# Version 4, 1 script, 1 piece, CodeEnd 2^31-1; every table and the code at
# byte 44, whose zero word makes start index 0 and name offset 0.
header=""
for field in 4 1 1 2147483647 0 0 44 44 44 44 0; do header+=$(le32 "$field"); done

printf '%8s %10s %12s %14s %12s\n' "MB" "seconds" "peak RSS MB" "RSS / file" "ns per byte"
for mb in $sizes; do
  file=$work/zeros-$mb.cob
  truncate -s "${mb}M" "$file"
  printf "$header" | dd of="$file" conv=notrunc status=none
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$cli" "$file" >"$work/out.bos"
  read -r seconds kb <"$work/time.txt"
  # The whole text is a few lines: banner, piece, heading and braces.
  [ "$(wc -l <"$work/out.bos")" -eq 6 ] || { echo "hostile_zeros.sh: unexpected text" >&2; exit 1; }
  awk -v mb="$mb" -v s="$seconds" -v kb="$kb" 'BEGIN {
    bytes = mb * 1048576
    printf "%8d %10.2f %12.0f %14.2f %12.2f\n", mb, s, kb / 1024, kb * 1024 / bytes, s * 1e9 / bytes }'
  rm -f "$file"
done
