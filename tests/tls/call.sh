#!/usr/bin/env bash
# gemvalo-call over https with the system's own trust: the reference service serving TLS itself
# with the good certificate, and behind one TLS front per refused certificate (front.sh), in a
# namespace whose CA bundle trusts the test authority (trusted.sh). The good certificate gives the answer and the line that says which TLS
# and certificate the call talked to; each bad one ends the call with its reason, the address and
# the action. The same through squid, open and asking for credentials: squid's log shows only
# the tunnel, CONNECT gemvalo.test:PORT.
# Usage: call.sh GEMVALO_CALL GEMVALO_SERVER NAMESPACE
# Skipped (77) where no namespace can be made.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
call=$1 server=$2 namespace=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ "${GEMVALO_TLS_CALL_INNER:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! why=$(unshare --mount --net true 2>&1); then
    echo "SKIP: no private mount and network namespace (unshare --mount --net, as root): ${why:-not root}"
    exit 77
  fi
  certs=$(mktemp -d)
  trap 'rm -rf "$certs"' EXIT
  bash "$here/certificates.sh" "$certs"
  GEMVALO_TLS_CALL_INNER=1 GEMVALO_TLS_CERTS=$certs \
    unshare --net -- bash "$here/trusted.sh" "$certs/ca.pem" bash "$0" "$@"
  exit
fi

ip link set lo up
certs=$GEMVALO_TLS_CERTS
# shellcheck source=front.sh
source "$here/front.sh"
# shellcheck source=../proxy/squid.sh
source "$here/../proxy/squid.sh"
work=$(mktemp -d)
server_pid=""
stop() {
  tls_front_stop
  squid_stop
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

: >"$work/server.out"
"$server" --port 0 --db "$work/prices.db" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for ((i = 0; i < 200; i++)); do
  port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/server.out")
  [ -z "$port" ] || break
  kill -0 "$server_pid" 2>/dev/null || fail "the server ended: $(cat "$work/server.err")"
  sleep 0.05
done
[ -n "$port" ] || fail "the server did not listen within 10 s"

# The good certificate is the service's own; each refused one has a front before a plain service.
declare -A front
tls_service_start "$server" "$certs" good "$work/tls-prices.db"
front[good]=$TLS_SERVICE_PORT
for name in wrong-host expired self-signed untrusted; do
  tls_front_start "$certs" "$name" "$port"
  front[$name]=$TLS_FRONT_PORT
done
squid_start "${front[@]}"
open_port=$SQUID_PORT open_log=$SQUID_ACCESS_LOG
squid_start --user ann:s3cret "${front[@]}"
auth_port=$SQUID_PORT auth_log=$SQUID_ACCESS_LOG

readonly kPath=/WebServices/GemvaloService.asmx
readonly kTls="tls: TLSv1\.[23], certificate CN=gemvalo\.test from CN=Gemvalo Test Root"
readonly kUntrusted="SSL certificate problem: self-signed certificate in certificate chain \(the certificate's authority is not trusted by this system\)"

# name | certificate | proxy (open, auth, auth-with-credentials or none) | answer: yes, or the
# reason the failure gives
cases=(
  "trusted chain, right host|good|none|yes"
  "wrong host name|wrong-host|none|SSL: no alternative certificate subject name matches target host name 'gemvalo\.test'"
  "expired|expired|none|SSL certificate problem: certificate has expired"
  "self-signed|self-signed|none|SSL certificate problem: self-signed certificate"
  "authority the system does not trust|untrusted|none|$kUntrusted"
  "through an open proxy|good|open|yes"
  "untrusted through an open proxy|untrusted|open|$kUntrusted"
  "through a proxy, with credentials|good|auth-with-credentials|yes"
  "through a proxy, without credentials|good|auth|CONNECT tunnel failed, response 407"
)
declare -A logged=([open]=0 [auth]=0)
for entry in "${cases[@]}"; do
  IFS='|' read -r name cert proxy answer <<<"$entry"
  url="https://gemvalo.test:${front[$cert]}$kPath?WSDL"
  environment=()
  case $proxy in
    open) environment=("https_proxy=http://127.0.0.1:$open_port") ;;
    auth) environment=("https_proxy=http://127.0.0.1:$auth_port") ;;
    auth-with-credentials) environment=("https_proxy=http://ann:s3cret@127.0.0.1:$auth_port") ;;
  esac
  if env "${environment[@]}" "$call" "$url" "$namespace" getMaxWeight >"$work/out" 2>"$work/err"; then
    [ "$answer" = yes ] || fail "$name: the call succeeded with '$(cat "$work/out")'"
    grep -qE '^[0-9]+(\.[0-9]+)?$' "$work/out" || fail "$name: the answer is '$(cat "$work/out")'"
    grep -qxE "$kTls" "$work/err" || fail "$name: no line of the TLS it talked to: $(cat "$work/err")"
  else
    [ "$answer" != yes ] || fail "$name: the call failed: $(cat "$work/err")"
    expected="transport failure: $answer - URL:${url//\?/\\?} - SOAPAction:$namespace""getMaxWeight"
    grep -qxE "$expected" "$work/err" || fail "$name: the failure is not '$expected': $(cat "$work/err")"
    ! grep -q "^tls:" "$work/err" || fail "$name: a failed call told a TLS session: $(cat "$work/err")"
  fi
  # The proxy sees the tunnel and nothing of the request inside it.
  if [ "$proxy" != none ]; then
    log=$open_log
    [ "$proxy" = open ] || log=$auth_log
    key=${proxy%-with-credentials}
    logged[$key]=$((logged[$key] + 1))
    for ((i = 0; i < 40; i++)); do
      [ "$(wc -l <"$log")" -lt "${logged[$key]}" ] || break
      sleep 0.05
    done
    [ "$proxy" != auth ] || status=TCP_DENIED/407
    [ "$proxy" = auth ] || status=TCP_TUNNEL/200
    last=$(tail -n 1 "$log")
    [[ "$last" =~ \ $status\ [0-9]+\ CONNECT\ gemvalo\.test:${front[$cert]}\  ]] ||
      fail "$name: squid logged '$last', not $status CONNECT gemvalo.test:${front[$cert]}"
    ! grep -q "$kPath" "$log" || fail "$name: squid saw the request inside the tunnel: $(cat "$log")"
  fi
  echo "ok: $name"
done
echo PASS
