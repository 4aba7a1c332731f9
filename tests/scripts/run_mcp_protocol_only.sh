#!/usr/bin/env bash
# `run.sh --mcp` on a first run: every package missing, no interface packages, no build
# folder. The set-up and build tools are stand-ins that write to standard output and read
# standard input as the real ones may (apt's prompts, npm, CMake); the program at the end is
# the real executable. Standard output must hold only the replies to the client's requests.
#   run_mcp_protocol_only.sh SOURCE_DIR PINDOR_EXE
set -euo pipefail
source_dir="$1"
pindor="$2"

sandbox="$(mktemp -d "${TMPDIR:-/tmp}/pindor-run-mcp.XXXXXX")"
trap 'rm -rf "$sandbox"' EXIT

# The repository's scripts in a tree of their own, whose build folder holds the real program.
mkdir -p "$sandbox/root/scripts" "$sandbox/root/ui" "$sandbox/root/build/src/app" "$sandbox/bin"
cp "$source_dir"/scripts/{run.sh,setup.sh,build.sh,ui.sh} "$sandbox/root/scripts/"
echo '{}' >"$sandbox/root/ui/package.json"
echo '{}' >"$sandbox/root/ui/package-lock.json"
ln -s "$pindor" "$sandbox/root/build/src/app/pindor"

# A stand-in that says something on standard output and reads all of standard input.
stub() {
  local name="$1" extra="${2:-}"
  cat >"$sandbox/bin/$name" <<STUB
#!/usr/bin/env bash
echo "$name \$* on stdout"
echo "$name on stderr" >&2
cat >/dev/null
$extra
STUB
  chmod +x "$sandbox/bin/$name"
}
stub dpkg-query              # knows no package: every one is missing
stub apt-get
stub sudo 'exec "$@"'
stub npm 'if [[ "${1:-}" == ci ]]; then mkdir -p node_modules; fi
if [[ "${1:-}" == run ]]; then mkdir -p ../dist && echo "<html>" >../dist/index.html; fi'
stub cmake

requests='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"ping"}'

status=0
printf '%s\n' "$requests" |
  env PATH="$sandbox/bin:/usr/bin:/bin" HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" \
    DBUS_SESSION_BUS_ADDRESS=disabled: TMPDIR="$sandbox" \
    bash "$sandbox/root/scripts/run.sh" --mcp >"$sandbox/stdout" 2>"$sandbox/stderr" || status=$?

fail() {
  echo "run_mcp_protocol_only: $1" >&2
  echo "--- stdout:" >&2
  cat "$sandbox/stdout" >&2
  echo "--- stderr:" >&2
  cat "$sandbox/stderr" >&2
  exit 1
}
((status == 0)) || fail "run.sh exited with $status"
# The set-up and build paths were taken.
grep -q "Installing .* packages" "$sandbox/stdout" "$sandbox/stderr" || fail "set-up installed nothing"
grep -q "cmake --build" "$sandbox/stdout" "$sandbox/stderr" || fail "the build did not run"
python3 - "$sandbox/stdout" <<'PY' || fail "standard output is not the two replies alone"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "output does not end with a line feed"
replies = [json.loads(line) for line in lines[:-1]]
assert [r.get("id") for r in replies] == [1, 2], replies
assert "serverInfo" in replies[0]["result"], replies[0]
assert replies[1]["result"] == {}, replies[1]
PY
echo "run_mcp_protocol_only: standard output held the two replies alone"
