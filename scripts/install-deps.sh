#!/usr/bin/env bash
# Installs the Debian packages Nuvra needs to build, run and test.
# Only packages that are missing are installed; a machine that has them all is left alone.
set -euo pipefail

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libargon2-dev
  libzip-dev zlib1g-dev libssl-dev libhowardhinnant-date-dev tzdata libspdlog-dev libfmt-dev
  libkainjow-mustache-dev libvips-dev libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev
  libgtest-dev libbenchmark-dev fonts-thai-tlwg)
# The front end is built with node and npm (esbuild and TypeScript come from npm).
NODE_PACKAGES=(nodejs npm)
# xdotool drives the save dialog and the Ctrl+Q close in the desktop window test; chromium
# and its driver run the front end's end-to-end tests.
TEST_PACKAGES=(xvfb xauth dbus imagemagick curl xdotool chromium chromium-driver)

want=("${BUILD_PACKAGES[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${TEST_PACKAGES[@]}"); fi

missing=()
# A node that came from elsewhere (its own package bundles npm and conflicts with Debian's
# npm) is kept: only a missing command is installed.
for p in "${NODE_PACKAGES[@]}"; do
  command -v "${p/nodejs/node}" >/dev/null || missing+=("$p")
done
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
