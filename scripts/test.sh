#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web interface's unit and browser
# tests, then all C++ and end-to-end tests through CTest (its summary is the last line).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh test
bash scripts/build.sh
if [[ -f scripts/ui.sh && -f ui/package.json ]]; then
  bash scripts/ui.sh test
fi
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
