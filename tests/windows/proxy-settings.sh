#!/usr/bin/env bash
# Windows' Internet settings as Wine's WinHTTP reads them (proxy-settings.exe prints them): the
# build's own prefix says no proxy; in a prefix of this test, each setting that
# wine-proxy-settings.sh writes replaces the one before, and a setup script served on 127.0.0.1
# (tests/proxy/pac.sh) is fetched and run for a service address.
# Usage: proxy-settings.sh GEMVALO_WINE PROXY_SETTINGS_EXE
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
wrapper=$1 probe=$2
src="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

readonly kDirect=$'auto-detect: no\nscript: -\nproxy: -\nbypass: -'
got=$("$wrapper" "$probe")
[ "$got" = "$kDirect" ] || fail "the build's prefix does not say no proxy: $got"

# shellcheck source=../../scripts/windows/wine-prefix.sh
source "$src/scripts/windows/wine-prefix.sh"
# shellcheck source=../proxy/pac.sh
source "$src/tests/proxy/pac.sh"
export HOME=$work/home
mkdir -p "$HOME"
# The prefix's server stays between the programs below, and goes before its folder.
trap 'wineserver -k 2>/dev/null || true; pac_stop; rm -rf "$work"' EXIT
wine_prefix_make "$work/prefix" "$work/wineboot.log"
wineserver --persistent=60
probe() { wine "$probe" "$@" 2>>"$work/wine.log" | tr -d '\r'; }
settings() { bash "$src/scripts/windows/wine-proxy-settings.sh" "$@"; }

[ "$(probe)" = "$kDirect" ] || fail "a new prefix does not say no proxy: $(probe)"

pac_serve gemvalo.test 127.0.0.1:3128
# mode and arguments (one a line) | what WinHTTP reads
cases=(
  "detect|yes - - -"
  $'manual\n127.0.0.1:3128|no - 127.0.0.1:3128 -'
  $'manual\nhttp=a:1;https=b:2\n<local>;*.corp.example;10.*|no - http=a:1;https=b:2 <local>;*.corp.example;10.*'
  $'script\n'"$PAC_URL|no $PAC_URL - -"
  "direct|no - - -"
)
for entry in "${cases[@]}"; do
  mapfile -t arguments <<<"${entry%%|*}"
  settings "${arguments[@]}"
  read -r detect script proxy bypass <<<"${entry#*|}"
  expected=$'auto-detect: '"$detect"$'\nscript: '"$script"$'\nproxy: '"$proxy"$'\nbypass: '"$bypass"
  got=$(probe)
  [ "$got" = "$expected" ] || fail "after '${arguments[*]}' WinHTTP reads: $got"
  echo "ok: ${arguments[*]}"
done

# The setup script sends the service's name through the proxy and other hosts direct.
settings script "$PAC_URL"
for url in "http://gemvalo.test:8080/WebServices/GemvaloService.asmx|127.0.0.1:3128" \
  "http://127.0.0.1:8080/|direct"; do
  got=$(probe "${url%|*}" | sed -n 's/^proxy-for-url: //p')
  [ "$got" = "${url#*|}" ] || fail "the setup script's proxy for ${url%|*} is '$got', not '${url#*|}'"
done
grep -q '"GET /proxy.pac HTTP/1.1" 200' "$PAC_LOG" || fail "WinHTTP did not fetch the setup script"
echo "ok: the setup script answers"

# Without a prefix named, nothing is written: not into ~/.wine either.
if (unset WINEPREFIX && settings direct 2>/dev/null); then fail "settings were written without WINEPREFIX"; fi
[ ! -e "$HOME/.wine" ] || fail "the user's own prefix, $HOME/.wine, was made"
echo PASS
