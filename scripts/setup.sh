#!/usr/bin/env bash
# Installs what building and testing Pindor needs on Debian 12, and only what is missing, so
# a warm machine passes through in a moment. Usage: setup.sh [build|test|bench]
#   build  what building needs (the default)
#   test   that and what the tests run
#   bench  that and what the benchmarks in build/bench/ compare against
#
# Prints one line per step; apt's and dpkg's own output goes to a log that is named when a step
# fails.
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config git python3
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev libicu-dev
  librust-blake3-dev libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libkeybinder-3.0-dev libbrotli-dev
  libsodium-dev libarchive-dev libssl-dev
)
# minisign and openssl make the update tests' signatures and certificate; pkexec is what an
# installed app runs to update a folder the user cannot write; at-spi2-core's bus shows the
# end-to-end run where the window's buttons are; dosfstools and fusefat make and mount the FAT
# volume that the organizer's tests move files onto through FUSE.
test_packages=(xvfb xauth b3sum chromium dbus-x11 minisign openssl desktop-file-utils pkexec
  at-spi2-core dosfstools fusefat)
# duplicates_bench times jdupes and b3sum; search_bench times plocate (and builds its database
# with plocate's updatedb) when it is there.
bench_packages=(jdupes b3sum plocate)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  build) ;;
  test) wanted+=("${test_packages[@]}") ;;
  bench) wanted+=("${bench_packages[@]}") ;;
  *)
    echo "usage: setup.sh [build|test|bench]" >&2
    exit 2
    ;;
esac
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  wanted+=(nodejs npm)
fi

# One dpkg-query for all of them: a package it does not know at all prints nothing.
declare -A installed=()
while read -r name status; do
  if [[ "$status" == "installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  if [[ -z "${installed[$pkg]:-}" ]]; then missing+=("$pkg"); fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

log="$(mktemp "${TMPDIR:-/tmp}/pindor-setup.XXXXXX.log")"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# step TEXT COMMAND...: one line, the command's output into the log.
step() {
  local text="$1"
  shift
  echo "$text"
  if ! "$@" >>"$log" 2>&1; then
    echo "setup.sh: that step failed; its output is in $log" >&2
    exit 1
  fi
}

step "Updating the package lists…" "${sudo_cmd[@]}" apt-get update
count="${#missing[@]} packages"
if ((${#missing[@]} == 1)); then count="1 package"; fi
step "Installing $count…" \
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "${missing[@]}"
rm -f "$log"
