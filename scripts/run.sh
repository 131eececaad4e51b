#!/usr/bin/env bash
# Opens the window against the price service it was built for. When that address is this machine
# and nothing answers there, starts the bundled reference service for the time the window is open.
set -euo pipefail
build=${1:-build}
source "$build/generated/settings.sh"

url=$GEMVALO_SERVICE_URL
namespace=$GEMVALO_SERVICE_NAMESPACE
hostport=${url#*://}
hostport=${hostport%%/*}
host=${hostport%%:*}
port=$GEMVALO_SERVICE_PORT
[[ $hostport == *:* ]] && port=${hostport##*:}

answers() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

if [[ $host == 127.0.0.1 || $host == localhost ]] && ! answers; then
  # The server keeps its database in its default place (see server/README.md).
  log=$(mktemp)
  "$build/bin/gemvalo-server" --port "$port" --namespace "$namespace" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening ' "$log" && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      cat "$log" >&2
      echo "run: the reference price service did not start" >&2
      server_pid=""
      exit 1
    fi
    sleep 0.1
  done
  if ! grep -q '^listening ' "$log"; then
    echo "run: the reference price service is not ready after 10 s" >&2
    exit 1
  fi
  rm -f "$log"
fi

"$build/bin/gemvalo"
