#!/usr/bin/env bash
# The editor support: the VS Code extension's TextMate grammar against its
# syntax tests, and its keyword lists against the compiler's lexer. npm ci
# installs the locked packages (the grammar test tool, the language client).
set -euo pipefail
cd "$(dirname "$0")/../editors/vscode"
npm ci --no-audit --no-fund --loglevel=error
npm test --silent
