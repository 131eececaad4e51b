#!/usr/bin/env bash
# Configures build-windows/ with the windows preset: builds the libraries unless cached, then
# configures when the folder has no cache yet, afresh when the libraries' prefix changed, or when
# arguments (CMAKE_FLAGS) are given, which go to CMake.
set -euo pipefail
cd "$(dirname "$0")/../.."

prefix="$(bash scripts/windows/build-deps.sh | tail -n 1)"
cache=build-windows/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: build-windows/ was made by another CMake generator; remove it and run make again" >&2
  exit 1
fi
if [ -f "$cache" ] && ! grep -qxF "GEMVALO_WINDOWS_DEPS:PATH=$prefix" "$cache"; then
  # The cache holds where each library was found in the old prefix: all of it is found again.
  GEMVALO_WINDOWS_DEPS="$prefix" cmake --preset windows --fresh "$@"
elif [ $# -gt 0 ] || [ ! -f "$cache" ]; then
  GEMVALO_WINDOWS_DEPS="$prefix" cmake --preset windows "$@"
fi
