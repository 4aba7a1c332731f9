#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web interface's unit and browser
# tests first (they also build the end-to-end pages that the window tests embed), then all C++
# and end-to-end tests through CTest (its summary is the last line).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh test
ui_status=0
if [[ -f scripts/ui.sh && -f ui/package.json ]]; then
  bash scripts/ui.sh test || ui_status=$?
fi
bash scripts/build.sh
cd build
# The pages were built above, so a window test that finds none fails instead of skipping.
PINDOR_REQUIRE_E2E_PAGES=1 ctest --output-on-failure --parallel "$(nproc)" --timeout 600
exit "$ui_status"
