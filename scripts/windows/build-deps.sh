#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's source packages with the MinGW-w64 cross
# compiler, and prints the prefix that holds them (the last line of its output).
#
# Each library has a recipe in recipes/: its Debian source package pinned by version and by the
# SHA-256 of its .dsc (the .dsc then pins the tarballs). A library is built once into its own
# folder under the cache, named by the hash of its recipe, this script, the toolchain file and the
# compiler; a second run reuses it, a changed recipe builds that library again. The prefix that the
# cross build uses joins those folders (hard links) and is named by their hashes in turn.
# A recipe defines DEB_SOURCE, DEB_VERSION, DSC_SHA256, POOL and recipe_build(work, prefix), which
# unpacks into work/src and builds in work/build; most hand their CMake options to build_with_cmake.
#
#   GEMVALO_CACHE     the cache folder (default ~/.cache/gemvalo)
#   GEMVALO_MIRROR    a Debian mirror (default http://deb.debian.org)
#   JOBS              parallel build jobs (default: the number of cores)
#   --print-prefix    prints the prefix without building (for make: is it up to date?)
#   --only NAME...    builds only these recipes, without joining the prefix
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/windows-x64-mingw.cmake"
cache="${GEMVALO_CACHE:-$HOME/.cache/gemvalo}"
mirror="${GEMVALO_MIRROR:-http://deb.debian.org}"
jobs="${JOBS:-$(nproc)}"
recipes=(qt curl libxml2 googletest boost)
triple=x86_64-w64-mingw32
sysroot=/usr/$triple

log() { echo "build-deps: $*" >&2; }
fail() {
  log "$*"
  exit 1
}

# The compiler, the tools and the toolchain file shape every library. Only their contents count,
# not where the checkout lies, so every clone of the same recipes finds the same builds. (This
# script only fetches and joins: changing it builds nothing again.)
common_hash() {
  {
    sha256sum <"$toolchain"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      libz-mingw-w64-dev cmake qt6-base-dev-tools
  } | sha256sum | cut -c1-16
}

stage_hash() { # recipe
  { common_hash; sha256sum <"$here/recipes/$1.sh"; } | sha256sum | cut -c1-16
}

prefix_path() {
  local all=""
  for r in "${recipes[@]}"; do all+="$r-$(stage_hash "$r") "; done
  echo "$cache/windows/prefix-$(echo "$all" | sha256sum | cut -c1-16)"
}

# Downloads a file of a Debian source package into the source cache, unless it is there with the
# expected SHA-256. $1: pool folder (e.g. main/c/curl), $2: file name, $3: SHA-256.
fetch() {
  local dir="$cache/sources" file="$2" want="$3"
  mkdir -p "$dir"
  if [ -f "$dir/$file" ] && echo "$want  $dir/$file" | sha256sum -c --quiet - 2>/dev/null; then
    return
  fi
  # The pool answers a literal '+' in a file name with 404 on some mirrors: encode it.
  local encoded="${file//+/%2B}"
  encoded="${encoded//\~/%7E}"
  local url ok=""
  for url in "$mirror/debian/pool/$1/$encoded" "$mirror/debian-security/pool/updates/$1/$encoded"; do
    if curl -fsSL --retry 3 -o "$dir/$file.part" "$url"; then
      ok=1
      break
    fi
  done
  [ -n "$ok" ] || fail "cannot download $file from $mirror (if Debian replaced this revision, pin the new one in its recipe)"
  echo "$want  $dir/$file.part" | sha256sum -c --quiet - || fail "$file: SHA-256 differs from the pinned one"
  mv "$dir/$file.part" "$dir/$file"
}

# Unpacks the recipe's pinned Debian source package, with Debian's patches applied, into $1.
# Reads DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL of the recipe.
unpack_debian_source() {
  local pool="$POOL" into="$1" dsc="${DEB_SOURCE}_${DEB_VERSION}.dsc"
  fetch "$pool" "$dsc" "$DSC_SHA256"
  # Every other file of the package, pinned by the .dsc.
  local name sum
  while read -r sum _ name; do
    fetch "$pool" "$name" "$sum"
  done < <(awk '/^Checksums-Sha256:/ {s = 1; next} /^[^ ]/ {s = 0} s && NF == 3 {print}' "$cache/sources/$dsc")
  # A folder unpacked from this very package stays, so that a build resumes where it stopped.
  if [ "$(cat "$into/.gemvalo-dsc" 2>/dev/null)" = "$DSC_SHA256" ]; then
    return
  fi
  rm -rf "$into"
  mkdir -p "$(dirname "$into")"
  # The checksums are checked above against the pinned .dsc; Debian's signing keys are not needed.
  (cd "$cache/sources" && dpkg-source --no-check -x "$dsc" "$into" >/dev/null)
  echo "$DSC_SHA256" >"$into/.gemvalo-dsc"
}

# What most recipes do: unpacks the source into WORK/src, configures it for Windows (release)
# with the recipe's CMake options, builds it in WORK/build and installs it into PREFIX.
# $1: work folder, $2: install prefix, then the options.
build_with_cmake() {
  local work="$1" prefix="$2"
  shift 2
  unpack_debian_source "$work/src"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$work/build" -j "$JOBS"
  cmake --install "$work/build"
}

build_stage() { # recipe
  local r="$1" hash stage work
  hash="$(stage_hash "$r")"
  stage="$cache/windows/stages/$r-$hash"
  if [ -f "$stage.done" ]; then
    log "$r: cached in $stage"
    return
  fi
  # One build of a library at a time on this machine: another run waits for it and reuses it.
  mkdir -p "$cache/windows/work"
  local lock
  exec {lock}>"$cache/windows/work/$r.lock"
  if ! flock -n "$lock"; then
    log "$r: waiting for another build of it"
    flock "$lock"
  fi
  if [ -f "$stage.done" ]; then
    log "$r: cached in $stage"
    exec {lock}>&-
    return
  fi
  # One work folder per library: a build that stopped, or a changed recipe, goes on from what
  # the last build left (the recipe configures afresh, Ninja rebuilds what changed).
  work="$cache/windows/work/$r"
  rm -rf "$stage" "$stage.done" "$work/build/CMakeCache.txt"
  mkdir -p "$stage" "$work"
  log "$r: building into $stage (log: $work/build.log)"
  local started=$SECONDS
  (
    # shellcheck source=/dev/null
    . "$here/recipes/$r.sh"
    set -x
    recipe_build "$work" "$stage"
  ) >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    fail "$r: build failed, see $work/build.log"
  }
  touch "$stage.done"
  log "$r: built in $((SECONDS - started)) s"
  mkdir -p "$cache/windows/logs"
  cp "$work/build.log" "$cache/windows/logs/$r-$hash.log"
  exec {lock}>&-
}

main() {
  local prefix
  prefix="$(prefix_path)"
  if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    return
  fi
  command -v ${triple}-g++-posix >/dev/null || fail "the MinGW-w64 compiler is missing: run scripts/windows/install-deps.sh"
  export TOOLCHAIN="$toolchain" JOBS="$jobs" TRIPLE="$triple" SYSROOT="$sysroot"
  # Debian's MinGW zlib, for the recipes that link it in statically.
  ZLIB_STATIC=(-DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a")
  if [ "${1:-}" = --only ]; then
    shift
    for r in "$@"; do build_stage "$r"; done
    return
  fi
  if [ -f "$prefix.done" ]; then
    log "all libraries cached in $prefix"
    echo "$prefix"
    return
  fi
  for r in "${recipes[@]}"; do
    build_stage "$r"
  done
  local lock
  exec {lock}>"$prefix.lock"
  flock "$lock"
  if [ ! -f "$prefix.done" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    for r in "${recipes[@]}"; do
      cp -al "$cache/windows/stages/$r-$(stage_hash "$r")/." "$prefix/"
    done
    touch "$prefix.done"
  fi
  exec {lock}>&-
  log "prefix ready: $prefix"
  echo "$prefix"
}

main "$@"
