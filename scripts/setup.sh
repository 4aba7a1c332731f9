#!/usr/bin/env bash
# Installs what building and testing Pindor needs on Debian 12, and only what is missing, so
# a warm machine passes through in a moment. Usage: setup.sh [build|test]
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config git
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev libicu-dev
  librust-blake3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libkeybinder-3.0-dev libbrotli-dev
  libsodium-dev libarchive-dev libssl-dev
)
# minisign and openssl make the update tests' signatures and certificate; pkexec is what an
# installed app runs to update a folder the user cannot write; at-spi2-core's bus shows the
# end-to-end run where the window's buttons are.
test_packages=(xvfb xauth b3sum chromium dbus-x11 minisign openssl desktop-file-utils pkexec
  at-spi2-core)

wanted=("${build_packages[@]}")
if [[ "${1:-build}" == "test" ]]; then
  wanted+=("${test_packages[@]}")
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  wanted+=(nodejs npm)
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
