#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pindor with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" build
bash "$root/scripts/build.sh" >&2
exec "$root/build/src/app/pindor" "$@"
