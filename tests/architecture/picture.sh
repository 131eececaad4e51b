#!/usr/bin/env bash
# The committed picture of the parts is the one the build's link lines draw, so it cannot drift
# from the targets.
# Usage: picture.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/scripts/architecture-picture.sh" --dot-only "$build" "$work" >/dev/null
if ! diff -u "$root/docs/architecture.dot" "$work/architecture.dot"; then
  echo "FAIL: docs/architecture.dot differs from the link lines of $build/part-arrows.txt." >&2
  echo "Run: scripts/architecture-picture.sh $build   and commit docs/architecture.*" >&2
  exit 1
fi
echo "ok: docs/architecture.dot draws the build's link lines"
