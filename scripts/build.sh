#!/usr/bin/env bash
# Builds the web interface and the executable into build/ (reused between runs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [[ -f scripts/ui.sh && -f ui/package.json ]]; then
  bash scripts/ui.sh build
fi
if [[ ! -f build/build.ninja ]]; then
  # ccache, where the machine has it, lets a fresh clone reuse what an earlier tree compiled.
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build build --parallel "$(nproc)"
