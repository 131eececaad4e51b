#!/usr/bin/env bash
# A TLS front for a plain HTTP service in the tests: socat takes TLS on 127.0.0.1 with one of the
# certificates of certificates.sh and passes the plain bytes on to the service's port, one
# process per connection. The service itself stays as it is.
#
# Sourced by a test:
#   source tests/tls/front.sh
#   tls_front_start CERTIFICATES NAME SERVICEPORT
#       Starts a front with CERTIFICATES/NAME.pem and NAME.key (certificates.sh's folder and
#       one of its names) before 127.0.0.1:SERVICEPORT. Returns once it listens, with
#       TLS_FRONT_PORT (a free port it picked) and TLS_FRONT_PID set. Call it in the test's own
#       shell, not in $(...): tls_front_stop needs its process id.
#   tls_front_stop [PID]
#       Stops the front PID, or every front and service started in this shell, and the
#       connections each still serves. Put it in the EXIT trap.
#   tls_service_start SERVER CERTIFICATES NAME DATABASE
#       Starts the reference service SERVER serving TLS itself (--tls-cert, --tls-key) with
#       CERTIFICATES/NAME.pem and NAME.key on a free port of 127.0.0.1, its price list in the
#       file DATABASE. Returns once it listens, with TLS_SERVICE_PORT and TLS_SERVICE_PID set;
#       tls_front_stop stops it too.
# Run by itself, for a person trying the program over https:
#   bash tests/tls/front.sh CERTIFICATES NAME SERVICEPORT
#       prints "port N" and serves until interrupted.

tls_front_pids=()

tls_front_fail() {
  echo "front.sh: $*" >&2
  return 1
}

tls_front_start() {
  [ $# -eq 3 ] || tls_front_fail "usage: tls_front_start CERTIFICATES NAME SERVICEPORT" || return
  local certs=$1 name=$2 service=$3 log pid port i
  [ -f "$certs/$name.pem" ] && [ -f "$certs/$name.key" ] ||
    tls_front_fail "no certificate $certs/$name.pem with its key" || return
  command -v socat >/dev/null || tls_front_fail "missing tool: socat (scripts/install-deps.sh)" || return
  log=$(mktemp "${TMPDIR:-/tmp}/gemvalo-front.XXXXXX")
  # Port 0: the system picks a free one, and socat's notice names it. verify=0: the front asks
  # the client for no certificate.
  socat -d -d "OPENSSL-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,cert=$certs/$name.pem,key=$certs/$name.key,verify=0" \
    "TCP:127.0.0.1:$service" 2>"$log" &
  pid=$!
  tls_front_pids+=("$pid")
  port=""
  for ((i = 0; i < 200; i++)); do
    port=$(sed -n 's/.* listening on AF=2 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log" | head -1)
    [ -z "$port" ] || break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    tls_front_fail "socat did not listen within 10 s: $(cat "$log")"
    rm -f "$log"
    return 1
  fi
  # The log has served its purpose; socat logs every connection after this.
  rm -f "$log"
  TLS_FRONT_PORT=$port TLS_FRONT_PID=$pid
  export TLS_FRONT_PORT TLS_FRONT_PID
}

tls_service_start() {
  [ $# -eq 4 ] || tls_front_fail "usage: tls_service_start SERVER CERTIFICATES NAME DATABASE" || return
  local server=$1 certs=$2 name=$3 db=$4 out err pid port i
  out=$(mktemp "${TMPDIR:-/tmp}/gemvalo-service.XXXXXX")
  err=$(mktemp "${TMPDIR:-/tmp}/gemvalo-service.XXXXXX")
  "$server" --port 0 --db "$db" --tls-cert "$certs/$name.pem" --tls-key "$certs/$name.key" \
    >"$out" 2>"$err" &
  pid=$!
  tls_front_pids+=("$pid")
  port=""
  for ((i = 0; i < 200; i++)); do
    port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$out")
    [ -z "$port" ] || break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$port" ] || tls_front_fail "the service did not listen with $name's certificate: $(cat "$err")" || true
  rm -f "$out" "$err"
  [ -n "$port" ] || return 1
  TLS_SERVICE_PORT=$port TLS_SERVICE_PID=$pid
  export TLS_SERVICE_PORT TLS_SERVICE_PID
}

tls_front_stop() {
  local pid pids=("$@")
  [ $# -gt 0 ] || pids=("${tls_front_pids[@]}")
  for pid in "${pids[@]}"; do
    # The processes forked for open connections first: they outlive their parent.
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ $# -gt 0 ] || tls_front_pids=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  trap tls_front_stop EXIT
  trap 'exit 0' INT TERM
  tls_front_start "$@"
  echo "port $TLS_FRONT_PORT"
  wait "$TLS_FRONT_PID"
fi
