#!/usr/bin/env bash
# Writes docs/window.png, the README's picture of the window: the end-to-end window test's shot of
# the window with its prices shown, on its virtual display against the reference service.
#
# usage: scripts/readme-screenshot.sh [BUILD_DIR]   (default build/, the default preset's folder)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/window.png

bash "$root/scripts/install-deps.sh"
[ -f "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset default)
cmake --build "$build" --target gemvalo gemvalo-server

# Into a file of its own first, so that a failed run leaves the committed picture as it was.
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT
GEMVALO_WINDOW_SHOT=$shot bash "$root/tests/e2e/window.sh" "$build/bin/gemvalo" \
  "$build/bin/gemvalo-server"
[ -s "$shot" ] || { echo "readme-screenshot: the window test took no picture of the prices" >&2; exit 1; }
optipng -quiet -o7 -strip all "$shot"
cp "$shot" "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
