#!/usr/bin/env bash
# Runs every benchmark of the project and prints its figures.
set -euo pipefail
build=${1:-build}
for b in "$build"/bin/bench-*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*.sh bench/*/*.sh; do
  [ -f "$s" ] || continue
  echo "== $s"
  bash "$s" "$build"
done
