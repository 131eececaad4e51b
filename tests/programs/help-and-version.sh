#!/usr/bin/env bash
# Every program answers --help and --version on standard output, with status 0 and nothing on
# standard error, and fails when it cannot write its answer. The window runs where no desktop can
# be reached, so it fails if it makes its application before answering.
# Usage: help-and-version.sh [--runner COMMAND] VERSION PROGRAM...
#   COMMAND runs each program (for Windows programs: the build's gemvalo-wine, with its output
#   unfiltered, so that a failed write reaches the program)
set -uo pipefail
# Linux programs run without a desktop to reach. Wine keeps one desktop for all programs of a
# prefix, whose display is the one of the program that started it: there the display stays.
runner=()
no_desktop=(env -u DISPLAY -u WAYLAND_DISPLAY)
if [ "$1" = --runner ]; then
  runner=("$2")
  no_desktop=(env)
  shift 2
fi
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in "$@"; do
  name=$(basename "$program" .exe)
  for option in --help -h --version; do
    status=0
    "${no_desktop[@]}" QT_QPA_PLATFORM=xcb "${runner[@]}" "$program" "$option" \
      >"$work/raw" 2>"$work/err" || status=$?
    tr -d '\r' <"$work/raw" >"$work/out"
    [ "$status" -eq 0 ] || fail "$name $option exits with $status"
    [ ! -s "$work/err" ] || fail "$name $option writes to standard error: $(head -3 "$work/err")"
    first=$(head -1 "$work/out")
    if [ "$option" = --version ]; then
      [ "$first" = "$name $version" ] || fail "$name --version begins '$first', not '$name $version'"
    else
      [[ $first == "Usage: $name "* ]] || fail "$name $option begins '$first', not 'Usage: $name ...'"
      [ "$(wc -l <"$work/out")" -gt 3 ] || fail "$name $option says little: $(cat "$work/out")"
    fi
  done
  for option in --help --version; do
    if "${no_desktop[@]}" "${runner[@]}" "$program" "$option" >/dev/full 2>/dev/null; then
      fail "$name $option exits with 0 although its answer could not be written"
    fi
  done
done
[ "$failures" -eq 0 ]
