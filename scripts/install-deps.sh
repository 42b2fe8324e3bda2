#!/usr/bin/env bash
# Installs the Debian packages Nuvra needs to build, run and test, on Debian 12 from a
# minimal system up (nothing but bash and apt is assumed).
#
#   bash scripts/install-deps.sh          build and run
#   bash scripts/install-deps.sh --test   build, run and test
#
# Only packages that are missing are installed; a machine that has them all is left alone
# and nothing needs root. Otherwise apt-get runs as root: directly, or through sudo when it
# is there; without either, one line says what to run as root and the script fails.
# Packages are installed without their recommendations, so everything the program needs
# at run time is listed here by name (ca-certificates, for one, is only a recommendation
# of libcurl, and without it every HTTPS call fails).
set -euo pipefail

# One package per line, so that lists changed on two branches merge cleanly.
BUILD_PACKAGES=(
  make
  build-essential
  cmake
  ninja-build
  pkg-config
  libcpp-httplib-dev
  libcurl4-openssl-dev
  nlohmann-json3-dev
  libsqlite3-dev
  libargon2-dev
  libzip-dev
  libsecret-1-dev     # the credential store (Secret Service)
  zlib1g-dev
  libssl-dev
  libhowardhinnant-date-dev
  libspdlog-dev
  libfmt-dev
  libwebkit2gtk-4.1-dev
  libgtk-3-dev
  libgtest-dev
  libbenchmark-dev
  nodejs              # builds the front end (esbuild and TypeScript come from npm)
  npm
)
# Needed by the built program, beyond the libraries the packages above pull in.
RUN_PACKAGES=(
  ca-certificates    # trusted authorities for every HTTPS call
  tzdata             # Asia/Bangkok for the daily jobs and "today"
  fonts-thai-tlwg    # Thai text in the window
  shared-mime-info   # file types, without which GTK cannot load its icons
  librsvg2-common    # GTK's symbolic icons are SVG
)
TEST_PACKAGES=(
  xvfb               # the window test's display
  xauth
  dbus               # dbus-run-session: a private session bus per window test
  curl
  xdotool            # drives the save dialog and the Ctrl+Q close in the window test
  imagemagick        # the window test's screenshot
  chromium           # the front end's end-to-end tests
  chromium-driver
)

want=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${TEST_PACKAGES[@]}"); fi

missing=()
# A node that came from elsewhere (its own package bundles npm and conflicts with Debian's
# npm) is kept: only a missing command is installed.
for package in "${want[@]}"; do
  case "$package" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# sudo resets the environment, so debconf's DEBIAN_FRONTEND goes through env on its command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing Debian packages and no sudo: run as root: bash $(readlink -f "${BASH_SOURCE[0]}")${1:+ $1}" >&2
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
