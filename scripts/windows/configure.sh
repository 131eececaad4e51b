#!/usr/bin/env bash
# Configures build-windows/ with the windows preset: builds the libraries unless cached, then
# configures when the folder has no cache yet, afresh when the libraries' prefix changed, again
# when the signing settings of the environment differ from the cache's, or when arguments
# (CMAKE_FLAGS) are given, which go to CMake.
#
# The environment names the maker's code-signing certificate for each build (GEMVALO_SIGN_PKCS12,
# GEMVALO_SIGN_PASSWORD_FILE, GEMVALO_SIGN_TIMESTAMP_URL; `make windows` passes its variables of
# these names): without them the build is unsigned.
set -euo pipefail

signing=()
for name in GEMVALO_SIGN_PKCS12 GEMVALO_SIGN_PASSWORD_FILE GEMVALO_SIGN_TIMESTAMP_URL; do
  value=${!name:-}
  # A file is named from where make ran, as the maker typed it.
  [[ $name = *_URL || -z $value ]] || value=$(realpath -m -- "$value")
  signing+=("-D$name=$value")
done
cd "$(dirname "$0")/../.."

prefix="$(bash scripts/windows/build-deps.sh | tail -n 1)"
cache=build-windows/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: build-windows/ was made by another CMake generator; remove it and run make again" >&2
  exit 1
fi
signing_changed=false
for setting in "${signing[@]}"; do
  name=${setting%%=*}
  name=${name#-D}
  [ -f "$cache" ] && [ "$(sed -n "s/^$name:[A-Z]*=//p" "$cache")" = "${setting#*=}" ] || signing_changed=true
done
if [ -f "$cache" ] && ! grep -qxF "GEMVALO_WINDOWS_DEPS:PATH=$prefix" "$cache"; then
  # The cache holds where each library was found in the old prefix: all of it is found again.
  GEMVALO_WINDOWS_DEPS="$prefix" cmake --preset windows --fresh "${signing[@]}" "$@"
elif [ $# -gt 0 ] || [ ! -f "$cache" ] || $signing_changed; then
  GEMVALO_WINDOWS_DEPS="$prefix" cmake --preset windows "${signing[@]}" "$@"
fi
