#!/usr/bin/env bash
# Runs nvim_test.lua in a headless Neovim with the project's editors/nvim
# on its runtime path; skips (77) when Neovim is not installed.
# Arguments: the quillmar-lsp program, the source tree.
set -euo pipefail
command -v nvim >/dev/null || { echo "nvim_test: nvim is not installed; skipped" >&2; exit 77; }
export QUILLMAR_LSP=$1
export XDG_CONFIG_HOME=$(mktemp -d) XDG_DATA_HOME=$(mktemp -d) XDG_STATE_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"' EXIT
timeout 60 nvim --headless -u NONE -i NONE -n --cmd "set rtp+=$2/editors/nvim" -c "luafile $2/tests/lsp/nvim_test.lua"
