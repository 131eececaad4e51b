#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's source packages with the MinGW-w64 cross
# compiler, and prints the prefix that holds them (the last line of its output).
#
# Each library has a recipe in recipes/ (see recipe.sh): its Debian source package pinned by
# version and by the SHA-256 of its .dsc (the .dsc then pins the tarballs) and how it is built.
# A library is built once into its own folder under the cache, its stage, named by the hash of
# what shapes it: the recipe's pins, functions and variables with the helpers it reaches, the
# toolchain file, the compilers and binutils, and the compiler flags in the environment. A second
# run reuses it; a change to any of these builds that library again; a key that cannot be made
# fails the build. The prefix that the cross build uses joins the stages (hard links) and is named
# by their hashes.
#
# Where Debian's archives no longer serve a pinned revision (a security update replaced it), the
# revision they serve now is built instead, downloaded and checked by apt itself against the
# archive's signed index, and the licence notes name it.
#
#   GEMVALO_CACHE     the cache folder (default ~/.cache/gemvalo)
#   GEMVALO_MIRROR    the Debian archives to download from, as apt names them (e.g. the address
#                     before dists/ of a sources.list line), separated by spaces; by default
#                     those that this machine's apt uses, through apt's proxy if it has one
#   GEMVALO_RECIPES   the recipes' folder (default: recipes/ beside this script)
#   GEMVALO_APT_SOURCES  a deb822 sources file of deb-src entries for a replaced revision (default:
#                     this machine's apt entries, read as deb-src)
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

# The compilers, binutils, the tools, the toolchain file and the compiler flags of the environment
# shape every library. Only their contents count, not where the checkout lies, so every clone of
# the same recipes finds the same builds.
common_shape() {
  local package status versions=""
  sha256sum <"$toolchain"
  for package in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    mingw-w64-x86-64-dev libz-mingw-w64-dev cmake ninja-build qt6-base-dev-tools; do
    status="$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package")" ||
      fail "cannot read the version of $package, which shapes every library: is it installed?"
    [ "${status%% *}" = installed ] || fail "$package, which shapes every library, is not installed"
    versions+="$package ${status#* }"$'\n'
  done
  printf '%s' "$versions"
  printf 'CFLAGS=%s\nCXXFLAGS=%s\nLDFLAGS=%s\n' "${CFLAGS-}" "${CXXFLAGS-}" "${LDFLAGS-}"
}

# Every recipe's stage key, made once before anything is built: a key that cannot be made stops
# the build here rather than naming a stage by the hash of nothing.
declare -A stage_keys=()
make_stage_keys() {
  local common shape r
  common="$(common_shape)"
  for r in $recipes; do
    shape="$(bash "$here/recipe.sh" shape "$(recipe_file "$r")")" ||
      fail "$r: cannot read what shapes the recipe $(recipe_file "$r")"
    stage_keys[$r]="$(printf '%s\n%s\n' "$common" "$shape" | sha256sum | cut -c1-16)"
  done
}

stage_path() { echo "$cache/windows/stages/$1-${stage_keys[$1]:?no stage key for $1}"; }

prefix_path() {
  local all="" r
  for r in $recipes; do all+="$cache/windows/stages/$r-${stage_keys[$r]} "; done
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

# A download that stalls fails in minutes rather than at the end of CI's time.
curl_limits=(--connect-timeout 30 --speed-limit 1024 --speed-time 60)

# Downloads a file of a Debian source package into the source cache, unless it is there with the
# expected SHA-256; fails where no archive serves it. $1: pool folder (e.g. main/c/curl), $2: file
# name, $3: SHA-256. The addresses tried are left in $tried.
download() {
  local file="$2" want="$3"
  tried=""
  mkdir -p "$sources"
  if [ -f "$sources/$file" ] && echo "$want  $sources/$file" | sha256sum -c --quiet - 2>/dev/null; then
    return
  fi
  # The pool answers a literal '+' in a file name with 404 on some mirrors: encode it.
  local encoded="${file//+/%2B}"
  encoded="${encoded//\~/%7E}"
  local all archive url proxy through got=""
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
      if curl -fsL --retry 3 "${curl_limits[@]}" "${through[@]}" -o "$sources/$file.part" "$url"; then
        got=1
        break 2
      fi
    done
  done
  [ -n "$got" ] || return 1
  echo "$want  $sources/$file.part" | sha256sum -c --quiet - || fail "$file: SHA-256 differs from the pinned one"
  mv "$sources/$file.part" "$sources/$file"
}

fetch() { # pool, file, SHA-256
  download "$@" || fail "cannot download $2; tried:$tried"
}

# The entries of the archives that a replaced revision is looked up in, as deb-src: those of
# GEMVALO_APT_SOURCES, or this machine's apt entries read as deb-src, keeping whom each archive's
# index must be signed by. $1: the folder of apt's source parts to write them into.
write_apt_sources() {
  if [ -n "${GEMVALO_APT_SOURCES:-}" ]; then
    cp "$GEMVALO_APT_SOURCES" "$1/archives.sources"
    return
  fi
  local list="" parts="" f
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  for f in "$list" "$parts"*.list; do
    [ ! -f "$f" ] || sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
  done >"$1/archives.list"
  for f in "$parts"*.sources; do
    [ ! -f "$f" ] || { sed -E 's/^Types:.*/Types: deb-src/' "$f" && echo; }
  done >"$1/archives.sources"
}

# Downloads the revision of the Debian source package $1 that the archives serve now into the source
# cache, and sets version and sha to it and its .dsc's SHA-256. apt itself downloads it and checks
# every file against the archive's signed index; its source list, index and cache are the build's
# own, so this machine's apt is left as it was.
fetch_served_source() { # source package
  local apt_dir="$cache/apt" dsc
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
    "$apt_dir/download"
  write_apt_sources "$apt_dir/sources.list.d"
  local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root
    -o Acquire::Languages=none -o Acquire::Retries=2 -o Acquire::http::Timeout=30
    -o Acquire::https::Timeout=30)
  "${apt[@]}" update >"$apt_dir/update.log" 2>&1 && ! grep -q '^[WE]: ' "$apt_dir/update.log" ||
    fail "apt could not read the archives' source indexes: $(grep '^[WE]: ' "$apt_dir/update.log" | head -3)"
  (cd "$apt_dir/download" && "${apt[@]}" source --download-only --only-source "$1") \
    >"$apt_dir/source.log" 2>&1 ||
    fail "apt could not download the source package $1: $(grep '^[WE]: ' "$apt_dir/source.log" | head -3)"
  dsc="$(ls "$apt_dir/download/"*.dsc)"
  version="$(sed -n 's/^Version: //p' "$dsc")"
  sha="$(sha256sum <"$dsc" | cut -d' ' -f1)"
  [ -n "$version" ] || fail "$dsc names no version"
  mkdir -p "$sources"
  mv "$apt_dir/download/"* "$sources/"
  rm -rf "$apt_dir"
}

# Downloads the recipe's Debian source package: the .dsc by its pinned checksum, the rest by the
# checksums in the .dsc; or, where the archives no longer serve the pinned revision, the one they
# serve now. Sets used_pins to what was downloaded: "DEB_SOURCE DEB_VERSION DSC_SHA256 POOL".
fetch_sources() { # recipe
  local pins source version sha pool copyright_from dsc files sum name pinned
  used_pins=""
  pins="$(bash "$here/recipe.sh" pins "$(recipe_file "$1")")"
  [ -n "$pins" ] || return 0
  read -r source version sha pool copyright_from <<<"$pins"
  dsc="${source}_${version#*:}.dsc"
  if download "$pool" "$dsc" "$sha"; then
    files="$(awk '/^Checksums-Sha256:/ {s = 1; next} /^[^ ]/ {s = 0} s && NF == 3 {print}' "$sources/$dsc")"
    [ -n "$files" ] || fail "$dsc lists no files"
    while read -r sum _ name; do
      # A recipe built from the upstream tarball alone needs no debian/ tarball.
      if [ -n "$copyright_from" ] && [[ $name == *.debian.tar.* ]]; then
        continue
      fi
      fetch "$pool" "$name" "$sum"
    done <<<"$files"
  else
    pinned="$version"
    fetch_served_source "$source"
    log "$1: the pinned revision $source $pinned is gone from the archives (tried:$tried); building $source $version, the revision they serve now, checked by apt"
  fi
  used_pins="$source $version $sha $pool${copyright_from:+ $copyright_from}"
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
  local used_version="" used_sha=""
  [ -z "$used_pins" ] || read -r _ used_version used_sha _ <<<"$used_pins"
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
    GEMVALO_DEB_VERSION="$used_version" GEMVALO_DSC_SHA256="$used_sha" bash "$here/recipe.sh" build "$(recipe_file "$r")" "$work" "$stage" >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    rm -rf "$stage"
    fail "$r: the recipe $(recipe_file "$r") failed; its log is $build_log"
  fi
  # The source package it was built from, for the licence notes.
  echo "$used_pins" >"$stage.source"
  touch "$stage.done"
  log "$r: built in $((SECONDS - started)) s"
  exec {lock}>&-
}

# For the licence notes: a line per named recipe, which must have a Debian source package: the
# revision its stage was built from, and the file its licences are read from: the debian/
# tarball, or the copyright file of the installed binary package that DEB_COPYRIGHT_FROM names.
print_sources() { # recipe...
  local r pins source version sha pool copyright_from installed dsc tarball stage
  for r in "$@"; do
    stage="$(stage_path "$r")"
    if [ -s "$stage.source" ]; then
      pins="$(<"$stage.source")"
    else
      pins="$(bash "$here/recipe.sh" pins "$(recipe_file "$r")")"
    fi
    [ -n "$pins" ] || fail "$r: the recipe names no Debian source package"
    read -r source version sha pool copyright_from <<<"$pins"
    dsc="$sources/${source}_${version#*:}.dsc"
    [ -f "$dsc" ] || fail "$dsc is missing: build the libraries first"
    if [ -n "$copyright_from" ]; then
      installed="$(dpkg-query -W -f='${source:Package} ${Version}' "$copyright_from" 2>/dev/null)" ||
        fail "$r: $copyright_from, whose copyright file names its licences, is not installed"
      [ "$installed" = "$source $version" ] ||
        fail "$r: the installed $copyright_from is of $installed, not of $source $version"
      echo "$source $version $sha /usr/share/doc/$copyright_from/copyright"
      continue
    fi
    tarball="$(awk '/^Files:/ {s = 1; next} /^[^ ]/ {s = 0} s && $3 ~ /\.debian\.tar\./ {print $3}' "$dsc")"
    [ -n "$tarball" ] || fail "$dsc names no debian/ tarball"
    echo "$source $version $sha $sources/$tarball"
  done
}

main() {
  recipes="$(recipe_names)"
  make_stage_keys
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
  local prefix r lock stage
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
      stage="$(stage_path "$r")"
      cp -al "$stage/." "$prefix/"
    done
    touch "$prefix.done"
  fi
  exec {lock}>&-
  log "prefix ready: $prefix"
  echo "$prefix"
}

main "$@"
