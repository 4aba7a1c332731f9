#!/usr/bin/env bash
# Builds the web interface and the executable into build/ (reused between runs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -f scripts/ui.sh && -f ui/package.json ]]; then
  bash scripts/ui.sh build
fi
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --parallel "$(nproc)"
