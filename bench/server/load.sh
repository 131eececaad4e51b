#!/usr/bin/env bash
# Load on the reference price service: calls per second and 99th percentile latency of
# getQuenlorDiamondPrice over kept-alive connections on loopback, side by side with the same
# server answering the same request with a fixed reply of the same size. Their ratio is what
# the SOAP handling (parse, dispatch, price, write) costs on top of the HTTP server.
# Usage: bench/server/load.sh [BUILD_DIR]
# Environment: DURATION of a round in whole seconds (1s), ROUNDS per path (5), CONNECTIONS (16), THREADS (1).
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
server="$build/bin/gemvalo-server"
duration=${DURATION:-1s}
rounds=${ROUNDS:-5}
connections=${CONNECTIONS:-16}
threads=${THREADS:-1}

if [ ! -x "$server" ]; then
  echo "no $server; build the target gemvalo-server first" >&2
  exit 1
fi
if ! command -v wrk > /dev/null; then
  echo "wrk is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --listen 127.0.0.1 --port 0 --db "$work/bench.db" --static-reply > "$work/out" 2> "$work/err" &
server_pid=$!

port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2> /dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the server did not start:" >&2
  cat "$work/err" >&2
  exit 1
fi

# Prints "calls_per_second p99_microseconds errors" of one run against one path.
run_wrk() {
  wrk -t "$threads" -c "$connections" -d "$2" -s "$here/post.lua" "http://127.0.0.1:$port$1" |
    sed -n 's/^RESULT //p'
}

soap_path=/WebServices/GemvaloService.asmx?WSDL
static_path=/WebServices/StaticReply.asmx

# The machine is shared: short rounds taking turns expose both paths to the same noise.
run_wrk "$soap_path" 1s > /dev/null
run_wrk "$static_path" 1s > /dev/null
: > "$work/soap"
: > "$work/static"
for _ in $(seq "$rounds"); do
  run_wrk "$soap_path" "$duration" >> "$work/soap"
  run_wrk "$static_path" "$duration" >> "$work/static"
done

# Mean calls per second, median p99 and total errors over the rounds of one path.
summary() {
  sort -k2,2n "$1" | awk '{ rate += $1; p99[NR] = $2; errors += $3 }
    END { printf "%.0f %.0f %d\n", rate / NR, p99[int((NR + 1) / 2)], errors }'
}
read -r soap_rate soap_p99 soap_errors < <(summary "$work/soap")
read -r static_rate static_p99 static_errors < <(summary "$work/static")
# The ratio of each round's pair, and their median: the figure least moved by other load.
ratio=$(paste -d ' ' "$work/static" "$work/soap" | awk '{ print $1 / $4 }' | sort -n |
  awk '{ r[NR] = $1 } END { printf "%.2f", r[int((NR + 1) / 2)] }')

echo "getQuenlorDiamondPrice on 127.0.0.1: $connections kept-alive connections, $threads wrk thread(s)," \
  "$rounds rounds of $duration per path, $(nproc) cores, load average $(cut -d ' ' -f 1 /proc/loadavg)"
printf '%-16s %10s %16s %8s\n' "" "calls/s" "p99 latency" "errors"
printf '%-16s %10s %13s us %8s\n' "SOAP endpoint" "$soap_rate" "$soap_p99" "$soap_errors"
printf '%-16s %10s %13s us %8s\n' "static reply" "$static_rate" "$static_p99" "$static_errors"
awk -v s="$soap_rate" -v r="$ratio" 'BEGIN {
  printf "static / SOAP throughput, median of the rounds: %.2fx\n", r
  printf "goals (SOAP at least 20000 calls/s, ratio at most 1.5x): %s\n",
    (s >= 20000 && r <= 1.5) ? "met" : "not met"
}'
