#!/usr/bin/env bash
# Every program answers --help and --version on standard output, with status 0 and nothing on
# standard error, and fails when it cannot write its answer. The window runs where no desktop can
# be reached, so it fails if it makes its application before answering.
# Usage: help-and-version.sh VERSION PROGRAM...
set -uo pipefail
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
  name=$(basename "$program")
  for option in --help -h --version; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$option" \
      >"$work/out" 2>"$work/err" || status=$?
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
    if env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" >/dev/full 2>/dev/null; then
      fail "$name $option exits with 0 although its answer could not be written"
    fi
  done
done
[ "$failures" -eq 0 ]
