#!/usr/bin/env bash
# Puts every Debian package that the build, the tests and the program need onto this machine,
# and the packages named as arguments (scripts/windows/install-deps.sh adds the Windows build's).
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6
  libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev libxml2-dev libsqlite3-dev sqlite3 libcpp-httplib-dev libssl-dev libboost-dev
  libcli11-dev libqrcodegencpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei fonts-wqy-zenhei fonts-liberation fonts-dejavu-core
  xvfb xauth x11-utils xdotool ctwm imagemagick optipng iproute2 util-linux poppler-utils zbar-tools
  tesseract-ocr tesseract-ocr-eng
  wrk curl ca-certificates openssl squid socat
  dpkg-dev desktop-file-utils systemd help2man man-db lintian appstream graphviz
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: run this script as root, or install sudo, or install them by hand with apt-get" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
