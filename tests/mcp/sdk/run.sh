#!/usr/bin/env bash
# Runs the MCP client tests with Node's own test runner. Installs the pinned client packages
# from package-lock.json first when they are missing or older than the lock file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
: "${PINDOR_EXE:?path of the built pindor executable}"
: "${PINDOR_INDEX_FOLDERS:?path of the built mcp_index_folders helper}"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-reporter=spec mcp_client.test.mjs
