#!/usr/bin/env bash
# Writes the user's Internet settings (Windows' proxy settings) into a Wine prefix, as WinHTTP
# reads them with WinHttpGetIEProxyConfigForCurrentUser, and reads them back.
#
# Usage: WINEPREFIX=DIR wine-proxy-settings.sh MODE [ARG...]
#   direct                  no proxy, no setup script, no automatic detection
#   manual PROXY [BYPASS]   the proxy PROXY: host:port, or per scheme as http=a:1;https=b:2;
#                           BYPASS, the addresses that go direct: <local>;*.corp.example;10.*
#   script URL              the setup script (PAC file) at URL
#   detect                  automatic detection (WPAD), as a fresh Wine prefix has it
# Or sourced (wine-prefix.sh does), with WINEPREFIX set: wine_proxy_settings MODE [ARG...]
# WINEPREFIX must name an existing prefix: the user's own ~/.wine is never written by default.
#
# WinHTTP reads one binary value, DefaultConnectionSettings under HKCU\...\Internet Settings\
# Connections: the version 0x46 (Wine ignores any other), a change counter (Windows counts the
# changes; Wine does not read it, 1 here), the flags (1 direct, 2 proxy, 4 setup script,
# 8 automatic detection), then the proxy, the bypass list and the script's address, each a
# 32-bit length and as many single-byte characters; every number is little-endian. Wine fails the call when a length is missing, and reports automatic detection
# when the value is absent. Wininet reads ProxyEnable, ProxyServer and ProxyOverride in
# Internet Settings itself, and Windows keeps AutoConfigURL there: they are written to agree.
# WinHttpGetDefaultProxyConfiguration reads none of these, but the environment's http_proxy.

wine_proxy_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings'

wine_proxy_fail() {
  echo "wine-proxy-settings: $*" >&2
  return 1
}

# The 32-bit little-endian number $1 as the bytes of a .reg file's hex value: "46,00,00,00".
wine_proxy_dword() {
  printf '%02x,%02x,%02x,%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}

# The text $1 as its length and its characters, each a byte: "03,00,00,00,61,3a,31".
wine_proxy_counted() {
  local bytes
  bytes=$(printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ',,')
  bytes=${bytes#,}
  bytes=${bytes%,}
  printf '%s%s' "$(wine_proxy_dword ${#1})" "${bytes:+,$bytes}"
}

# A .reg file's text value: "TEXT" with backslashes and quotes escaped, or - to remove the value.
wine_proxy_text() {
  if [ -z "$1" ]; then
    echo -
  else
    local text=${1//\\/\\\\}
    echo "\"${text//\"/\\\"}\""
  fi
}

wine_proxy_settings() {
  local mode=${1:-} flags proxy="" bypass="" script="" enable=0
  case "$mode" in
    direct) [ $# -eq 1 ] || mode=usage; flags=1 ;;
    manual)
      [ $# -eq 2 ] || [ $# -eq 3 ] || mode=usage
      flags=3 proxy=${2:-} bypass=${3:-} enable=1
      [ -n "$proxy" ] || mode=usage
      ;;
    script) [ $# -eq 2 ] && [ -n "$2" ] || mode=usage; flags=5 script=${2:-} ;;
    detect) [ $# -eq 1 ] || mode=usage; flags=9 ;;
    *) mode=usage ;;
  esac
  if [ "$mode" = usage ]; then
    wine_proxy_fail "usage: wine-proxy-settings.sh direct | manual PROXY [BYPASS] | script URL | detect"
    return
  fi
  # WinHTTP widens each byte to a character: only ASCII keeps its meaning.
  local LC_ALL=C
  if [[ "$proxy$bypass$script" == *[![:print:]]* ]]; then
    wine_proxy_fail "the proxy, bypass list and script address must be printable ASCII"
    return
  fi
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c" ] ||
    wine_proxy_fail "WINEPREFIX must name an existing Wine prefix, not '${WINEPREFIX:-}'" || return

  local value reg expected
  value="$(wine_proxy_dword 0x46),$(wine_proxy_dword 1),$(wine_proxy_dword "$flags")"
  value+=",$(wine_proxy_counted "$proxy"),$(wine_proxy_counted "$bypass"),$(wine_proxy_counted "$script")"
  reg=$(mktemp --suffix=.reg)
  cat >"$reg" <<EOF
Windows Registry Editor Version 5.00

[$wine_proxy_key\\Connections]
"DefaultConnectionSettings"=hex:$value

[$wine_proxy_key]
"ProxyEnable"=dword:0000000$enable
"ProxyServer"=$(wine_proxy_text "$proxy")
"ProxyOverride"=$(wine_proxy_text "$bypass")
"AutoConfigURL"=$(wine_proxy_text "$script")
EOF
  if ! wine regedit "$reg" >/dev/null 2>&1; then
    rm -f "$reg"
    wine_proxy_fail "wine regedit did not take $mode's settings"
    return
  fi
  rm -f "$reg"

  # What Wine reads back, as reg query prints it, is what was meant.
  expected=${value//,/}
  local got
  got=$(wine reg query "$wine_proxy_key\\Connections" /v DefaultConnectionSettings 2>&1 | tr -d '\r' |
    awk '$1 == "DefaultConnectionSettings" && $2 == "REG_BINARY" { print $3 }')
  [ "${got,,}" = "$expected" ] ||
    wine_proxy_fail "DefaultConnectionSettings reads back as '$got', not '$expected'" || return
  got=$(wine reg query "$wine_proxy_key" 2>&1 | tr -d '\r' |
    sed -n 's/^    \(ProxyEnable\|ProxyServer\|ProxyOverride\|AutoConfigURL\)    REG_[A-Z]*    \(.*\)$/\1=\2/p' | sort)
  expected=$(
    [ -z "$script" ] || echo "AutoConfigURL=$script"
    echo "ProxyEnable=0x$enable"
    [ -z "$bypass" ] || echo "ProxyOverride=$bypass"
    [ -z "$proxy" ] || echo "ProxyServer=$proxy"
  )
  [ "$got" = "$expected" ] ||
    wine_proxy_fail "Internet Settings read back as '$got', not '$expected'" || return
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  export WINEDEBUG="${WINEDEBUG:--all}"
  wine_proxy_settings "$@"
fi
