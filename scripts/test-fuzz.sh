#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a seed
# corpus made from the bundled examples and the COB builder. Any crash,
# leak, timeout, out-of-memory or sanitizer report fails the stage.
# Build folder: $QUILLMAR_FUZZ_BUILD, default build/fuzz.
# Seconds per target: $QUILLMAR_FUZZ_SECONDS, default 45.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLMAR_FUZZ_BUILD:-build/fuzz}
seconds=${QUILLMAR_FUZZ_SECONDS:-45}

command -v clang++ >/dev/null || { echo "test-fuzz: clang++ is missing (run scripts/install-deps.sh)" >&2; exit 1; }
arch=$(uname -m)
runtime=$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-$arch.a
[ -f "$runtime" ] || runtime=$(clang++ -print-file-name="libclang_rt.fuzzer-$arch.a")
[ -f "$runtime" ] ||
  { echo "test-fuzz: the libFuzzer runtime is missing (libclang-rt-dev; run scripts/install-deps.sh)" >&2; exit 1; }

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_translate fuzz_twice fuzz_compile fuzz_roundtrip fuzz_format fuzz_regstore \
  fuzz_lsp quillmar_fuzz_seeds quillmar_fuzz_bos_seeds

seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/quillmar_fuzz_seeds" "$seeds"
cp examples/*.cob "$seeds/"
# The compiler starts from BOS sources: generated units and the examples.
bos_seeds=$build/bos-seeds
rm -rf "$bos_seeds"
"$build/fuzz/quillmar_fuzz_bos_seeds" "$bos_seeds"
cp examples/*.bos "$bos_seeds/"
# The registry store starts from a small store of the kind the app writes.
store_seeds=$build/store-seeds
rm -rf "$store_seeds"
mkdir -p "$store_seeds"
printf 'REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\.cob]\r\n@="Cob 2 Bos"\r\n\r\n[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open\\command]\r\n@="\\"quillmar\\" \\"%%1\\""\r\n' \
  >"$store_seeds/store.reg"

# The language server starts from the same sources, opened as documents, and
# from a stream of framed messages an editor sends.
lsp_seeds=$build/lsp-seeds
rm -rf "$lsp_seeds"
cp -r "$bos_seeds" "$lsp_seeds"
frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
{
  frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///u.bos","version":1,"text":"piece p;\nGo(a) { turn p to x-axis <90> now; call-script Go(a); }\n"}}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///u.bos","version":2},"contentChanges":[{"range":{"start":{"line":1,"character":6},"end":{"line":1,"character":8}},"text":"x"}]}}'
  frame '{"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///u.bos"},"position":{"line":1,"character":30}}}'
  frame '{"jsonrpc":"2.0","id":3,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///u.bos"},"position":{"line":1,"character":50}}}'
  frame '{"jsonrpc":"2.0","id":4,"method":"shutdown"}'
} >"$lsp_seeds/session.lsp"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in fuzz_translate fuzz_twice fuzz_compile fuzz_roundtrip fuzz_format fuzz_regstore fuzz_lsp; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  echo "test-fuzz: $target for ${seconds}s" >&2
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
       "$(case $target in fuzz_compile | fuzz_format) echo "$bos_seeds" ;; fuzz_regstore) echo "$store_seeds" ;; fuzz_lsp) echo "$lsp_seeds" ;; *) echo "$seeds" ;; esac)" \
       >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log" >&2
    echo "test-fuzz: $target failed; the input is in $artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" >&2 || true
done
