#!/usr/bin/env bash
# gemvalo-call behind a shop's proxy on Linux, where libcurl takes the proxy from the
# environment: a real squid (squid.sh) forwards the call to the reference service under a name
# that only squid resolves, asks for Basic authentication when told to, and is passed by when
# no_proxy names the service's host. Each case's line in squid's access log shows the way the
# call took.
# Usage: linux.sh GEMVALO_CALL GEMVALO_SERVER NAMESPACE
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
call=$1 server=$2 namespace=$3
# As root the test runs in a network namespace of its own, where a call that went around the
# proxy would find no name server to ask for gemvalo.test.
if [ "${GEMVALO_PROXY_NAMESPACE:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  GEMVALO_PROXY_NAMESPACE=1 exec unshare --net -- bash "$0" "$@"
fi
[ "${GEMVALO_PROXY_NAMESPACE:-}" != 1 ] || ip link set lo up
# shellcheck source=squid.sh
source "$(dirname "$0")/squid.sh"

work=$(mktemp -d)
server_pid=""
stop() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  squid_stop
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

# Made here: the server's shell may open it only after the first look below.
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

squid_start "$port"
open_port=$SQUID_PORT open_log=$SQUID_ACCESS_LOG
squid_start --user ann:s3cret "$port"
auth_port=$SQUID_PORT auth_log=$SQUID_ACCESS_LOG
# A shop's proxy as it often is: it closes each connection after its answer and offers Negotiate
# before Basic.
squid_start --user ann:s3cret --close --negotiate "$port"
shop_port=$SQUID_PORT shop_log=$SQUID_ACCESS_LOG

readonly kPath=/WebServices/GemvaloService.asmx
named="http://$SQUID_HOST:$port$kPath?WSDL"
direct="http://127.0.0.1:$port$kPath?WSDL"

# Waits for the access log $1 to hold $2 lines (bounded), then prints its last line.
logged() {
  for ((i = 0; i < 40; i++)); do
    [ "$(wc -l <"$1")" -lt "$2" ] || break
    sleep 0.05
  done
  [ "$(wc -l <"$1")" -eq "$2" ] || fail "squid's access log holds $(wc -l <"$1") lines, not $2: $(cat "$1")"
  tail -n 1 "$1"
}

# name | environment | URL | answer (yes or the failure's text) | log | lines then | last line's pattern
# The direct call goes first: it must leave no line behind the proxied call that follows it.
cases=(
  "no_proxy names the host|http_proxy=http://127.0.0.1:$open_port no_proxy=localhost,127.0.0.1|$direct|yes|$open_log|0|"
  "open proxy|http_proxy=http://127.0.0.1:$open_port|$named|yes|$open_log|1| TCP_MISS/200 [0-9]+ POST http://$SQUID_HOST:$port$kPath\\?? - HIER_DIRECT/127\\.0\\.0\\.1 "
  "open proxy as all_proxy|all_proxy=http://127.0.0.1:$open_port|$named|yes|$open_log|2| TCP_MISS/200 [0-9]+ POST http://$SQUID_HOST:$port$kPath\\?? - "
  "no credentials|http_proxy=http://127.0.0.1:$auth_port|$named|\\(407\\)|$auth_log|1| TCP_DENIED/407 [0-9]+ POST http://$SQUID_HOST:$port$kPath\\?? - "
  "credentials|http_proxy=http://ann:s3cret@127.0.0.1:$auth_port|$named|yes|$auth_log|2| TCP_MISS/200 [0-9]+ POST http://$SQUID_HOST:$port$kPath\\?? ann HIER_DIRECT/"
  "credentials, Negotiate offered, connection closed|http_proxy=http://ann:s3cret@127.0.0.1:$shop_port|$named|yes|$shop_log|1| TCP_MISS/200 [0-9]+ POST http://$SQUID_HOST:$port$kPath\\?? ann HIER_DIRECT/"
  "a password libcurl cannot read|http_proxy=http://ann:s3/cret@127.0.0.1:$shop_port|$named|Unsupported proxy syntax in 'an unreadable proxy address'|$shop_log|1|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name environment url answer log lines pattern <<<"$entry"
  read -ra environment <<<"$environment"
  if env "${environment[@]}" "$call" "$url" "$namespace" getMaxWeight >"$work/out" 2>"$work/err"; then
    [ "$answer" = yes ] || fail "$name: the call succeeded with '$(cat "$work/out")'"
    grep -qE '^[0-9]+(\.[0-9]+)?$' "$work/out" || fail "$name: the answer is '$(cat "$work/out")'"
  else
    [ "$answer" != yes ] || fail "$name: the call failed: $(cat "$work/err")"
    grep -qE "$answer" "$work/err" || fail "$name: the failure does not say $answer: $(cat "$work/err")"
    ! grep -q "s3" "$work/err" || fail "$name: the failure shows the password: $(cat "$work/err")"
  fi
  last=$(logged "$log" "$lines")
  [ "$lines" -eq 0 ] || [[ "$last" =~ $pattern ]] || fail "$name: squid logged '$last'"
  echo "ok: $name"
done
echo PASS
