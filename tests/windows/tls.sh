#!/usr/bin/env bash
# gemvalo-call.exe over https under Wine, whose Schannel checks no certificate: the program's own
# check, on the system's certificate store (which Wine builds from the host's bundle), lets prices
# through from a good certificate and ends each call to a bad one with the failure text, the
# reason in it, and no price. The good certificate is the reference service's own (it serves
# TLS itself); one TLS front (socat) per other certificate stands before a plain service. Revocation is best effort: a certificate on the revocation list that the test serves on
# 127.0.0.1 is refused, one whose list cannot be reached passes.
# With --proxy the calls go through squid, named by the Internet settings (manual, then a setup
# script): the certificate checked is the service's, behind the tunnel; a proxy that asks for
# credentials refuses the tunnel (CONNECT), and gemvalo-call, which has no prompt, fails.
# Prints the time to the first price.
#
# Usage: tls.sh [--proxy] GEMVALO_WINE GEMVALO_CALL_EXE GEMVALO_SERVER NAMESPACE
# GEMVALO_WINE is the build's wrapper: its Wine path is taken; the calls run in a Wine prefix of
# this test's own, whose Wine server starts inside the namespace that trusts the test authority
# (tests/tls/trusted.sh) and is ended with the test.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
readonly kPath=/WebServices/GemvaloService.asmx

if [ "${GEMVALO_TLS_INNER:-}" = 1 ]; then
  # Inside the trusted namespace: Wine only. The servers were started outside; $work/state says
  # where they listen.
  work=$GEMVALO_TLS_WORK
  # shellcheck disable=SC1091
  source "$work/state"
  : "${crl_log:?}"
  # shellcheck source=../../scripts/windows/wine-prefix.sh
  source "$src/scripts/windows/wine-prefix.sh"
  export HOME=$work/home
  mkdir -p "$HOME"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine_prefix_make "$work/prefix" "$work/wineboot.log"
  export WINEPATH
  # Started here, in the namespace: Wine's root store lives as long as this server.
  wineserver --persistent=60
  # Wine's services start with the first program, and one of them may fill the root store while
  # that program reads it: they are started first, as the build's wrapper does.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

  # Runs gemvalo-call.exe for the front $1 (a port); the time it took, in ms, into took.
  took=0
  call() {
    local started
    started=$(date +%s%N)
    wine "$call" "https://gemvalo.test:$1$kPath?WSDL" "$namespace" getMaxWeight \
      >"$work/out" 2>"$work/err" && status=0 || status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    tr -d '\r' <"$work/out" >"$work/out.txt"
    grep -vE "$wine_messages" "$work/err" | tr -d '\r' >"$work/err.txt" || true
  }
  # Fails unless the last call gave a price.
  priced() {
    [ "$status" = 0 ] || fail "$1: the call failed: $(cat "$work/err.txt")"
    grep -qE '^[0-9]+(\.[0-9]+)?$' "$work/out.txt" || fail "$1: the answer is '$(cat "$work/out.txt")'"
  }
  # Fails unless the last call, to the front $2, failed with the failure text saying $3.
  refused() {
    [ "$status" != 0 ] || fail "$1: the call succeeded with '$(cat "$work/out.txt")'"
    [ ! -s "$work/out.txt" ] || fail "$1: a refused call printed '$(cat "$work/out.txt")'"
    local url="https://gemvalo.test:$2$kPath?WSDL"
    grep -qE "^transport failure: SSL certificate problem: $3.* - URL:${url//\?/\\?} - SOAPAction:" \
      "$work/err.txt" || fail "$1: the failure does not say '$3' in the failure text: $(cat "$work/err.txt")"
  }

  if [ "$mode" = direct ]; then
    # name | front | what the call gives: price, or the reason refused
    cases=(
      "good|$good|price"
      "wrong host|${fronts[wrong-host]}|certificate is not for gemvalo\\.test"
      "expired|${fronts[expired]}|certificate has expired"
      "self-signed|${fronts[self-signed]}|self-signed certificate"
      "untrusted authority|${fronts[untrusted]}|certificate chain ends in an authority that is not trusted"
      "revocation list unreachable|${fronts[list-unreachable]}|price"
      "on the revocation list|${fronts[revoked]}|certificate has been revoked"
      "revocation list reachable, not on it|${fronts[listed]}|price"
    )
    first=""
    for entry in "${cases[@]}"; do
      IFS='|' read -r name port expected <<<"$entry"
      call "$port"
      [ -n "$first" ] || first=$took
      if [ "$expected" = price ]; then priced "$name"; else refused "$name" "$port" "$expected"; fi
      echo "ok: $name ($took ms)"
    done
    grep -q '"GET /ca.crl HTTP/1.[01]" 200' "$crl_log" ||
      fail "Wine's chain engine did not fetch the revocation list: $(cat "$crl_log")"
    echo "time to first price over https under Wine, direct: $first ms (a new process, Wine's services up)"
  else
    # How the proxy is named | the proxy | what the call gives | squid's log line for the tunnel
    cases=(
      "manual|$open_proxy|price|TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\\.test:$good "
      "setup script|script|price|TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\\.test:$good "
      "manual, wrong host behind the tunnel|$open_proxy|wrong-host|TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\\.test:${fronts[wrong-host]} "
      "manual, asking for credentials|$auth_proxy|407|TCP_DENIED/407 [0-9]+ CONNECT gemvalo\\.test:$good "
    )
    for entry in "${cases[@]}"; do
      IFS='|' read -r name proxy expected logged <<<"$entry"
      if [ "$proxy" = script ]; then
        wine_proxy_settings script "$pac_url"
        log=$open_log
      else
        wine_proxy_settings manual "$proxy"
        log=$open_log
        [ "$proxy" != "$auth_proxy" ] || log=$auth_log
      fi
      port=$good
      [ "$expected" != wrong-host ] || port=${fronts[wrong-host]}
      call "$port"
      case $expected in
        price) priced "$name" ;;
        wrong-host) refused "$name" "$port" "certificate is not for gemvalo\\.test" ;;
        407)
          if [ "$status" = 0 ] || [ -s "$work/out.txt" ]; then
            fail "$name: the call through a proxy that asks for credentials gave '$(cat "$work/out.txt")'"
          fi
          grep -q "^transport failure: .* - URL:https://gemvalo.test:$port" "$work/err.txt" ||
            fail "$name: no failure text: $(cat "$work/err.txt")"
          echo "  libcurl over Schannel says: $(grep '^transport failure' "$work/err.txt")"
          ;;
      esac
      grep -qE "$logged" "$log" || fail "$name: squid logged no '$logged': $(cat "$log")"
      grep -qE "^proxy: (http://)?127\.0\.0\.1:" "$work/err.txt" || fail "$name: not through the proxy: $(cat "$work/err.txt")"
      echo "ok: $name ($took ms)"
      [ "$name" != manual ] || echo "time to first price over https under Wine, through squid: $took ms (Wine's services already up)"
    done
  fi
  echo PASS
  exit 0
fi

mode=direct
[ "${1:-}" != --proxy ] || {
  mode=proxy
  shift
}
[ $# -eq 4 ] || fail "usage: tls.sh [--proxy] GEMVALO_WINE GEMVALO_CALL_EXE GEMVALO_SERVER NAMESPACE"
wrapper=$1 call=$2 server=$3 namespace=$4
wine_path=$(sed -n 's/^export WINEPATH="\(.*\)"$/\1/p' "$wrapper")
[ -n "$wine_path" ] || fail "no WINEPATH in $wrapper"
# shellcheck source=../proxy/squid.sh
source "$src/tests/proxy/squid.sh"
# shellcheck source=../proxy/pac.sh
source "$src/tests/proxy/pac.sh"
# shellcheck source=../tls/front.sh
source "$src/tests/tls/front.sh"

work=$(mktemp -d)
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  tls_front_stop
  squid_stop
  pac_stop
  rm -rf "$work"
}
trap stop EXIT

# Waits (bounded) until something listens on 127.0.0.1:$1, while the process $2 lives.
listening() {
  for ((i = 0; i < 200; i++)); do
    [ -z "$(ss -Hltn "sport = :$1")" ] || return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The revocation list's server first: its address goes into the certificates.
mkdir -p "$work/crl"
: >"$work/crl.out"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/crl" 0 \
  </dev/null >"$work/crl.out" 2>"$work/crl.log" &
pids+=($!)
crl_port=""
for ((i = 0; i < 200; i++)); do
  crl_port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/crl.out")
  [ -z "$crl_port" ] || break
  sleep 0.05
done
[ -n "$crl_port" ] || fail "the revocation list's server did not start: $(cat "$work/crl.log")"
GEMVALO_TLS_KEY=rsa bash "$src/tests/tls/certificates.sh" "$work/certs" "http://127.0.0.1:$crl_port/ca.crl"
cp "$work/certs/ca.crl" "$work/crl/ca.crl"

: >"$work/server.out"
"$server" --port 0 --db "$work/prices.db" >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
service=""
for ((i = 0; i < 200; i++)); do
  service=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/server.out")
  [ -z "$service" ] || break
  sleep 0.05
done
[ -n "$service" ] || fail "the server did not listen within 10 s: $(cat "$work/server.err")"

declare -A fronts=()
tls_service_start "$server" "$work/certs" good "$work/tls-prices.db" || fail "the service did not serve TLS"
fronts[good]=$TLS_SERVICE_PORT
# One TLS front per other certificate, each on a port of its own.
for name in wrong-host expired self-signed untrusted listed revoked list-unreachable; do
  for ((tries = 0; tries < 5; tries++)); do
    port=$(squid_free_port)
    socat "OPENSSL-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork,cert=$work/certs/$name.pem,key=$work/certs/$name.key,verify=0" \
      "TCP:127.0.0.1:$service" 2>>"$work/socat.log" &
    pids+=($!)
    if listening "$port" "$!"; then
      fronts[$name]=$port
      break
    fi
  done
  [ -n "${fronts[$name]:-}" ] || fail "no TLS front for $name: $(cat "$work/socat.log")"
done

open_proxy="" auth_proxy="" open_log="" auth_log="" pac_url=""
if [ "$mode" = proxy ]; then
  squid_start "${fronts[good]}" "${fronts[wrong-host]}"
  open_proxy=127.0.0.1:$SQUID_PORT open_log=$SQUID_ACCESS_LOG
  squid_start --user ann:s3cret "${fronts[good]}"
  auth_proxy=127.0.0.1:$SQUID_PORT auth_log=$SQUID_ACCESS_LOG
  pac_serve gemvalo.test "$open_proxy"
  pac_url=$PAC_URL
fi

{
  declare -p fronts
  printf 'good=%q\n' "${fronts[good]}"
  printf '%s=%q\n' mode "$mode" call "$call" namespace "$namespace" WINEPATH "$wine_path" \
    crl_log "$work/crl.log" open_proxy "$open_proxy" auth_proxy "$auth_proxy" \
    open_log "$open_log" auth_log "$auth_log" pac_url "$pac_url"
} >"$work/state"
GEMVALO_TLS_INNER=1 GEMVALO_TLS_WORK=$work \
  bash "$src/tests/tls/trusted.sh" "$work/certs/ca.pem" bash "$0"
