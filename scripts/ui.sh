#!/usr/bin/env bash
# Builds and tests the embedded web interface (ui/).
#   ui.sh build   install dependencies when needed, then build into dist/ (when an input
#                 changed since the last build)
#   ui.sh test    install dependencies when needed, then the type check, ESLint, the Prettier
#                 check, and the unit and browser tests
set -euo pipefail

ui_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../ui" && pwd)"
cd "$ui_dir"

# npm ci wipes node_modules, so a stamp inside it is removed with it; a lock
# file newer than the stamp means the installed tree may be stale.
stamp="node_modules/.ui-install-stamp"

ensure_deps() {
  if [[ ! -d node_modules || ! -f "$stamp" || package-lock.json -nt "$stamp" || package.json -nt "$stamp" ]]; then
    echo "ui.sh: installing dependencies (npm ci)"
    npm ci --no-audit --no-fund
    touch "$stamp"
  fi
}

# The interface build is skipped when no input under ui/ changed since dist/ was made: the
# stamp holds one hash of every input file's name and contents (node_modules and the test
# output aside), written after a build that succeeded.
dist_stamp="node_modules/.ui-dist-stamp"

inputs_hash() {
  find . \( -path ./node_modules -o -path ./test-results \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}

build_dist() {
  local hash
  hash="$(inputs_hash)"
  if [[ -f ../dist/index.html && -f "$dist_stamp" && "$(cat "$dist_stamp")" == "$hash" ]]; then
    return
  fi
  rm -f "$dist_stamp"
  npm run build
  echo "$hash" >"$dist_stamp"
}

# The browser tests drive Debian's Chromium package, never a downloaded build.
ensure_chromium() {
  local chromium="${CHROMIUM_PATH:-/usr/bin/chromium}"
  if [[ -x "$chromium" ]]; then
    return
  fi
  echo "ui.sh: $chromium not found, installing Debian's chromium"
  local sudo=""
  if [[ "$(id -u)" != "0" ]]; then
    sudo="sudo"
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends chromium
}

case "${1:-}" in
  build)
    ensure_deps
    build_dist
    ;;
  test)
    ensure_deps
    ensure_chromium
    npx tsc --noEmit -p tsconfig.json
    status=0
    npx eslint . || status=1
    npx prettier --check . || status=1
    mkdir -p test-results
    rm -f test-results/unit.json test-results/e2e.json
    npx vitest run --reporter=default --reporter=json --outputFile.json=test-results/unit.json || status=1
    npx vitest run --config vitest.e2e.config.ts \
      --reporter=default --reporter=json --outputFile.json=test-results/e2e.json || status=1
    # One plain closing line per suite. A run that failed without a failing
    # test (a file that did not load, no report at all) counts one failure.
    for suite in unit e2e; do
      node -e '
        const [file, name] = process.argv.slice(1);
        const fs = require("fs");
        const r = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : null;
        const passed = r ? r.numPassedTests : 0;
        let failed = r ? r.numFailedTests : 1;
        if (r && !r.success && failed === 0) failed = 1;
        console.log(`${name}: ${passed} passed, ${failed} failed`);
      ' "test-results/$suite.json" "ui-$suite"
    done
    exit "$status"
    ;;
  *)
    echo "usage: $0 build|test" >&2
    exit 2
    ;;
esac
