# The helpers a recipe builds through, sourced into the recipe's own process by recipe.sh. The text
# of each helper a recipe reaches is part of that recipe's stage key (recipe.sh shape): change
# what a helper does and every library built through it is built again; a comment changes nothing.
#
# The process has TOOLCHAIN, JOBS, SYSROOT and SOURCES (the downloaded source packages) set, and
# the recipe's DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL.

# Unpacks the recipe's Debian source package, with Debian's patches applied, into $1. Its files
# were downloaded and checked against the pinned checksums before the recipe started.
unpack_debian_source() {
  local into="$1" dsc="${DEB_SOURCE}_${DEB_VERSION#*:}.dsc"
  # A folder unpacked from this very package stays, so that a build resumes where it stopped.
  if [ "$(cat "$into/.gemvalo-dsc" 2>/dev/null)" = "$DSC_SHA256" ]; then
    return
  fi
  rm -rf "$into"
  mkdir -p "$(dirname "$into")"
  # Debian's signing keys are not needed: every file was checked against the pinned .dsc.
  (cd "$SOURCES" && dpkg-source --no-check -x "$dsc" "$into" >/dev/null)
  echo "$DSC_SHA256" >"$into/.gemvalo-dsc"
}

# Unpacks only the upstream tarball of the recipe's Debian source package into $1, for a package
# whose debian/ tarball the archives do not serve (see DEB_COPYRIGHT_FROM in recipe.sh): no
# Debian patch is applied. The tarball was checked against the pinned .dsc's checksum.
unpack_upstream_source() {
  local into="$1" dsc="${DEB_SOURCE}_${DEB_VERSION#*:}.dsc" tarball
  if [ "$(cat "$into/.gemvalo-dsc" 2>/dev/null)" = "$DSC_SHA256" ]; then
    return
  fi
  tarball="$(awk '/^Files:/ {s = 1; next} /^[^ ]/ {s = 0} s && $3 ~ /\.orig\.tar\./ {print $3}' "$SOURCES/$dsc")"
  [ -n "$tarball" ] || { echo "$dsc names no upstream tarball" >&2; return 1; }
  rm -rf "$into"
  mkdir -p "$into"
  tar -xf "$SOURCES/$tarball" -C "$into" --strip-components=1
  echo "$DSC_SHA256" >"$into/.gemvalo-dsc"
}

# What most recipes do: unpacks the source into WORK/src, configures it for Windows (release)
# with the recipe's CMake options (afresh: options the work folder kept from an earlier build go),
# builds it in WORK/build and installs it into PREFIX.
# $1: work folder, $2: install prefix, then the options.
build_with_cmake() {
  local work="$1" prefix="$2"
  shift 2
  unpack_debian_source "$work/src"
  cmake --fresh -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$work/build" -j "$JOBS"
  cmake --install "$work/build"
}

# Runs a build command with Debian's MinGW zlib (libz-mingw-w64-dev) to be linked in statically.
# $@: the command with its arguments, the zlib options follow them.
with_static_zlib() {
  "$@" -DZLIB_INCLUDE_DIR="$SYSROOT/include" -DZLIB_LIBRARY="$SYSROOT/lib/libz.a"
}
