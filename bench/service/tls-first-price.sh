#!/usr/bin/env bash
# Time to the first price of a fresh gemvalo-call (start, connection, TLS, one price call) against
# the reference service: over plain http as the base line, over https through a TLS front
# (tests/tls/front.sh) direct, and over https through squid (CONNECT). Runs in the namespace of
# tests/tls/trusted.sh, so it needs root; without one it says so and measures nothing.
#
# usage: bench/service/tls-first-price.sh [BUILD] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
call=$root/$build/bin/gemvalo-call
server=$root/$build/bin/gemvalo-server
[ -x "$call" ] && [ -x "$server" ] || { echo "build gemvalo-call and gemvalo-server first" >&2; exit 1; }

if [ "${GEMVALO_TLS_BENCH_INNER:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "tls-first-price: skipped, no private mount namespace (unshare --mount, as root)"
    exit 0
  fi
  certs=$(mktemp -d)
  trap 'rm -rf "$certs"' EXIT
  bash "$root/tests/tls/certificates.sh" "$certs"
  status=0
  GEMVALO_TLS_BENCH_INNER=1 GEMVALO_TLS_CERTS=$certs \
    bash "$root/tests/tls/trusted.sh" "$certs/ca.pem" bash "$0" "$@" || status=$?
  exit "$status"
fi

source "$root/tests/tls/front.sh"
source "$root/tests/proxy/squid.sh"
work=$(mktemp -d)
server_pid=""
stop() {
  tls_front_stop
  squid_stop
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap stop EXIT
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

: >"$work/server.out"
"$server" --port 0 --db "$work/prices.db" >"$work/server.out" 2>&1 &
server_pid=$!
port=""
for ((i = 0; i < 200 && ${#port} == 0; i++)); do
  sleep 0.05
  port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/server.out")
done
[ -n "$port" ] || { echo "the server did not listen" >&2; exit 1; }
tls_front_start "$GEMVALO_TLS_CERTS" good "$port"
squid_start "$TLS_FRONT_PORT"

readonly kPath=/WebServices/GemvaloService.asmx?WSDL
namespace=$(source "$root/$build/generated/settings.sh" && echo "$GEMVALO_SERVICE_NAMESPACE")

# Milliseconds of one fresh call of the maker's price, with the environment $1 (may be empty).
one() {
  local start end
  start=$(date +%s%N)
  env $1 "$call" "$2" "$namespace" getQuenlorDiamondPrice F VS1 EX 0.3 >/dev/null 2>&1 ||
    { echo "the call failed: $(env $1 "$call" "$2" "$namespace" getQuenlorDiamondPrice F VS1 EX 0.3 2>&1)" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# Prints the median and the largest of RUNS calls.
series() {
  local name=$1 environment=$2 url=$3 figures=()
  one "$environment" "$url" >/dev/null # warm the page cache
  for ((i = 0; i < runs; i++)); do figures+=("$(one "$environment" "$url")"); done
  printf '%s\n' "${figures[@]}" | sort -n |
    awk -v name="$name" '{v[NR] = $1} END {printf "first price, %-28s median %4d ms, largest %4d ms (%d runs)\n", name ":", v[int((NR + 1) / 2)], v[NR], NR}'
}

series "http, direct" "" "http://127.0.0.1:$port$kPath"
series "https, direct" "" "https://gemvalo.test:$TLS_FRONT_PORT$kPath"
series "https, through squid" "https_proxy=http://127.0.0.1:$SQUID_PORT" "https://gemvalo.test:$TLS_FRONT_PORT$kPath"
