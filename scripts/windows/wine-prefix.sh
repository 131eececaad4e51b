# Sourced by whatever runs the Windows programs under Wine: the tests' wrapper (gemvalo-wine), the
# setup's end-to-end test and the start-up benchmark. Their prefixes are alike: 64-bit, without
# Mono or Gecko, writing no menu entries into the host's desktop, with the host's Chinese faces
# standing in for Windows' own (wine-faces.reg).

wine_prefix_faces="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-faces.reg"

# Points Wine at the prefix in $1 for the commands that follow.
wine_prefix_use() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Makes the prefix in $1 afresh and points Wine at it; what Wine says meanwhile goes to the file
# $2 (by default nowhere). Returns once the prefix's Wine server has ended.
wine_prefix_make() {
  local log="${2:-/dev/null}"
  wine_prefix_use "$1"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot --init >"$log" 2>&1
  wine regedit "$wine_prefix_faces" >>"$log" 2>&1
  wineserver --wait
}
