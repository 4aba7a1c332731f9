#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pindor with the arguments given.
#
# With --mcp, standard input and output carry the protocol from the first byte: everything
# before the program's own output (set-up step lines, the interface and CMake builds) goes to
# standard error, and none of it reads standard input, which holds the client's requests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" build >&2 </dev/null
bash "$root/scripts/build.sh" >&2 </dev/null
exec "$root/build/src/app/pindor" "$@"
