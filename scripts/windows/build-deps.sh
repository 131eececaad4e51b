#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's source packages with the MinGW-w64 cross
# compiler, and prints the prefix that holds them (the last line of its output).
#
# Each library has a recipe in recipes/ (see recipe.sh): its Debian source package pinned by
# version and by the SHA-256 of its .dsc (the .dsc then pins the tarballs) and how it is built.
# A library is built once into its own folder under the cache, its stage, named by the hash of
# what shapes it: the recipe's pins and code with the helpers it reaches, the toolchain file and
# the compilers. A second run reuses it; a change to any of these builds that library again. The
# prefix that the cross build uses joins the stages (hard links) and is named by their hashes.
#
#   GEMVALO_CACHE     the cache folder (default ~/.cache/gemvalo)
#   GEMVALO_MIRROR    the Debian archives to download from, as apt names them (e.g. the address
#                     before dists/ of a sources.list line), separated by spaces; by default
#                     those that this machine's apt uses, through apt's proxy if it has one
#   GEMVALO_RECIPES   the recipes' folder (default: recipes/ beside this script)
#   JOBS              parallel build jobs (default: the number of cores)
#   --only NAME...    builds only these recipes, without joining the prefix
#   --sources NAME... prints, a line per recipe, its Debian source package's name, version and .dsc
#                     checksum and where its debian/ tarball was downloaded to
set -euo pipefail
shopt -s inherit_errexit

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/windows-x64-mingw.cmake"
cache="${GEMVALO_CACHE:-$HOME/.cache/gemvalo}"
sources="$cache/sources"
recipes_dir="${GEMVALO_RECIPES:-$here/recipes}"
jobs="${JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32

log() { echo "build-deps: $*" >&2; }
fail() {
  log "$*"
  exit 1
}

recipe_names() {
  local files
  files="$(cd "$recipes_dir" && ls -- *.sh)"
  echo "$files" | sed 's/\.sh$//'
}

recipe_file() { echo "$recipes_dir/$1.sh"; }

# The compiler, the tools and the toolchain file shape every library. Only their contents count,
# not where the checkout lies, so every clone of the same recipes finds the same builds.
common_shape() {
  sha256sum <"$toolchain"
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    libz-mingw-w64-dev cmake ninja-build qt6-base-dev-tools
}

stage_key() { # recipe
  { common_shape; bash "$here/recipe.sh" shape "$(recipe_file "$1")"; } | sha256sum | cut -c1-16
}

stage_path() { echo "$cache/windows/stages/$1-$(stage_key "$1")"; }

prefix_path() {
  local all="" r
  for r in $recipes; do all+="$(stage_path "$r") "; done
  echo "$cache/windows/prefix-$(echo "$all" | sha256sum | cut -c1-16)"
}

# The Debian archives to download from: GEMVALO_MIRROR, or the ones this machine's apt uses.
archives() {
  local uris
  if [ -n "${GEMVALO_MIRROR:-}" ]; then
    uris="$(printf '%s\n' $GEMVALO_MIRROR)"
  else
    uris="$(apt-get indextargets --format '$(REPO_URI)' | sort -u)"
    [ -n "$uris" ] || fail "apt names no Debian archive (apt-get indextargets): set GEMVALO_MIRROR"
  fi
  echo "$uris" | sed 's:/*$::'
}

# The proxy that apt is configured to use for an address (Acquire::http::Proxy or
# Acquire::https::Proxy): a URL, "DIRECT" for none, or nothing where apt sets none.
apt_proxy() { # address
  local http_proxy_apt="" https_proxy_apt=""
  eval "$(apt-config shell http_proxy_apt Acquire::http::Proxy https_proxy_apt Acquire::https::Proxy)"
  case "$1" in
    https:*) echo "${https_proxy_apt:-$http_proxy_apt}" ;;
    *) echo "$http_proxy_apt" ;;
  esac
}

# Downloads a file of a Debian source package into the source cache, unless it is there with the
# expected SHA-256. $1: pool folder (e.g. main/c/curl), $2: file name, $3: SHA-256.
fetch() {
  local file="$2" want="$3"
  mkdir -p "$sources"
  if [ -f "$sources/$file" ] && echo "$want  $sources/$file" | sha256sum -c --quiet - 2>/dev/null; then
    return
  fi
  # The pool answers a literal '+' in a file name with 404 on some mirrors: encode it.
  local encoded="${file//+/%2B}"
  encoded="${encoded//\~/%7E}"
  local all archive url proxy through tried="" got=""
  all="$(archives)"
  for archive in $all; do
    # Security updates lie under pool/updates/ in Debian's security archive.
    for url in "$archive/pool/$1/$encoded" "$archive/pool/updates/$1/$encoded"; do
      proxy="$(apt_proxy "$url")"
      # Where apt sets no proxy, curl's own rules (the proxy variables) hold.
      through=()
      case "$proxy" in
        "") ;;
        DIRECT) through=(--noproxy '*') ;;
        *) through=(--proxy "$proxy") ;;
      esac
      tried+=" $url"
      if curl -fsL --retry 3 "${through[@]}" -o "$sources/$file.part" "$url"; then
        got=1
        break 2
      fi
    done
  done
  [ -n "$got" ] || fail "cannot download $file; tried:$tried (if Debian replaced this revision, pin the new one in its recipe)"
  echo "$want  $sources/$file.part" | sha256sum -c --quiet - || fail "$file: SHA-256 differs from the pinned one"
  mv "$sources/$file.part" "$sources/$file"
}

# Downloads the recipe's Debian source package: the .dsc by its pinned checksum, the rest by the
# checksums in the .dsc.
fetch_sources() { # recipe
  local pins source version sha pool dsc files sum name
  pins="$(bash "$here/recipe.sh" pins "$(recipe_file "$1")")"
  [ -n "$pins" ] || return 0
  read -r source version sha pool <<<"$pins"
  dsc="${source}_${version#*:}.dsc"
  fetch "$pool" "$dsc" "$sha"
  files="$(awk '/^Checksums-Sha256:/ {s = 1; next} /^[^ ]/ {s = 0} s && NF == 3 {print}' "$sources/$dsc")"
  [ -n "$files" ] || fail "$dsc lists no files"
  while read -r sum _ name; do
    fetch "$pool" "$name" "$sum"
  done <<<"$files"
}

build_stage() { # recipe
  local r="$1" stage work lock
  stage="$(stage_path "$r")"
  if [ -f "$stage.done" ]; then
    log "$r: cached in $stage"
    return
  fi
  # One build of a library at a time on this machine: another run waits for it and reuses it.
  mkdir -p "$cache/windows/work" "$cache/windows/logs"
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
  fetch_sources "$r"
  # One work folder per library: a build that stopped, or a changed recipe, goes on from what
  # the last build left (the recipe configures afresh, Ninja rebuilds what changed).
  work="$cache/windows/work/$r"
  local build_log
  build_log="$cache/windows/logs/$(basename "$stage").log"
  rm -rf "$stage"
  mkdir -p "$stage" "$work"
  log "$r: building into $stage (log: $build_log)"
  local started=$SECONDS
  # The recipe runs in a bash process of its own, where set -e holds for every command.
  if ! TOOLCHAIN="$toolchain" JOBS="$jobs" SYSROOT="/usr/$triple" SOURCES="$sources" \
    bash "$here/recipe.sh" build "$(recipe_file "$r")" "$work" "$stage" >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    rm -rf "$stage"
    fail "$r: the recipe $(recipe_file "$r") failed; its log is $build_log"
  fi
  touch "$stage.done"
  log "$r: built in $((SECONDS - started)) s"
  exec {lock}>&-
}

# For the licence notes: a line per named recipe, which must have a Debian source package.
print_sources() { # recipe...
  local r pins source version sha pool dsc tarball
  for r in "$@"; do
    pins="$(bash "$here/recipe.sh" pins "$(recipe_file "$r")")"
    [ -n "$pins" ] || fail "$r: the recipe names no Debian source package"
    read -r source version sha pool <<<"$pins"
    dsc="$sources/${source}_${version#*:}.dsc"
    [ -f "$dsc" ] || fail "$dsc is missing: build the libraries first"
    tarball="$(awk '/^Files:/ {s = 1; next} /^[^ ]/ {s = 0} s && $3 ~ /\.debian\.tar\./ {print $3}' "$dsc")"
    [ -n "$tarball" ] || fail "$dsc names no debian/ tarball"
    echo "$source $version $sha $sources/$tarball"
  done
}

main() {
  recipes="$(recipe_names)"
  if [ "${1:-}" = --sources ]; then
    shift
    print_sources "$@"
    return
  fi
  command -v ${triple}-g++-posix >/dev/null || fail "the MinGW-w64 compiler is missing: run scripts/windows/install-deps.sh"
  if [ "${1:-}" = --only ]; then
    shift
    for r in "$@"; do build_stage "$r"; done
    return
  fi
  local prefix r lock
  prefix="$(prefix_path)"
  if [ -f "$prefix.done" ]; then
    log "all libraries cached in $prefix"
    echo "$prefix"
    return
  fi
  for r in $recipes; do
    build_stage "$r"
  done
  exec {lock}>"$prefix.lock"
  flock "$lock"
  if [ ! -f "$prefix.done" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    for r in $recipes; do
      cp -al "$(stage_path "$r")/." "$prefix/"
    done
    touch "$prefix.done"
  fi
  exec {lock}>&-
  log "prefix ready: $prefix"
  echo "$prefix"
}

main "$@"
