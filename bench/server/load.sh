#!/usr/bin/env bash
# Load on the reference price service: calls per second and 99th percentile latency of
# getQuenlorDiamondPrice over kept-alive connections on loopback, side by side with the same
# server answering the same request with a fixed reply of the same size. Their ratio is what
# the SOAP handling (parse, dispatch, price, write) costs on top of the HTTP server. Then
# fairness: the median and 99th percentile latency of the same call over many kept-alive
# connections in one run; where each connection waits for a thread, the 99th percentile
# is hundreds of times the median. Last, the same call over HTTPS beside plain HTTP, from a
# second server with a throw-away certificate, over kept-alive connections (each handshake once).
# Usage: bench/server/load.sh [BUILD_DIR]
# Environment: DURATION of a round in whole seconds (1s), ROUNDS per path (5), CONNECTIONS (16),
# THREADS (1), FAIR_CONNECTIONS (256), FAIR_DURATION of a fairness round (3s).
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
server="$build/bin/gemvalo-server"
duration=${DURATION:-1s}
rounds=${ROUNDS:-5}
connections=${CONNECTIONS:-16}
threads=${THREADS:-1}
fair_connections=${FAIR_CONNECTIONS:-256}
fair_duration=${FAIR_DURATION:-3s}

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
tls_pid=""
cleanup() {
  for pid in $server_pid $tls_pid; do
    kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server named $1 with the options after it; sets started_pid and started_port.
start_server() {
  local name=$1
  shift
  "$server" --listen 127.0.0.1 --port 0 --db "$work/$name.db" --static-reply "$@" \
    > "$work/$name.out" 2> "$work/$name.err" &
  started_pid=$!
  started_port=""
  for _ in $(seq 100); do
    started_port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/$name.out")
    [ -n "$started_port" ] && return
    kill -0 "$started_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "the server did not start:" >&2
  cat "$work/$name.err" >&2
  exit 1
}

start_server bench
server_pid=$started_pid
port=$started_port
# What run_wrk measures: the plain server, until the HTTPS rounds.
base="http://127.0.0.1:$port"
measured_pid=$server_pid

# The measured server's CPU time so far (user and system), in clock ticks.
server_ticks() {
  awk '{ print $14 + $15 }' "/proc/$measured_pid/stat"
}
ticks_per_second=$(getconf CLK_TCK)

# Prints "calls_per_second p99_microseconds errors p50_microseconds server_cpu_us_per_call" of
# one run against one path; $3 is the number of connections (CONNECTIONS when not given). The
# CPU time per call is what the server spent, however much of the shared machine it got.
run_wrk() {
  local before after result
  before=$(server_ticks)
  result=$(wrk -t "$threads" -c "${3:-$connections}" -d "$2" --timeout 10s -s "$here/post.lua" \
    "$base$1" | sed -n 's/^RESULT //p')
  after=$(server_ticks)
  echo "$result" | awk -v ticks=$((after - before)) -v hz="$ticks_per_second" -v d="${2%s}" \
    '{ printf "%s %.1f\n", $0, ticks / hz * 1e6 / ($1 * d) }'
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

# Mean calls per second, median p99, total errors and mean server CPU time per call over the
# rounds of one path.
summary() {
  sort -k2,2n "$1" | awk '{ rate += $1; p99[NR] = $2; errors += $3; cpu += $5 }
    END { printf "%.0f %.0f %d %.1f\n", rate / NR, p99[int((NR + 1) / 2)], errors, cpu / NR }'
}
read -r soap_rate soap_p99 soap_errors soap_cpu < <(summary "$work/soap")
read -r static_rate static_p99 static_errors static_cpu < <(summary "$work/static")
# The ratio of each round's pair, and their median: the figure least moved by other load.
ratio=$(paste -d ' ' "$work/static" "$work/soap" | awk '{ print $1 / $(NF / 2 + 1) }' | sort -n |
  awk '{ r[NR] = $1 } END { printf "%.2f", r[int((NR + 1) / 2)] }')

echo "getQuenlorDiamondPrice on 127.0.0.1: $connections kept-alive connections, $threads wrk thread(s)," \
  "$rounds rounds of $duration per path, $(nproc) cores, load average $(cut -d ' ' -f 1 /proc/loadavg)"
printf '%-16s %10s %16s %8s %18s\n' "" "calls/s" "p99 latency" "errors" "server CPU/call"
printf '%-16s %10s %13s us %8s %15s us\n' "SOAP endpoint" "$soap_rate" "$soap_p99" "$soap_errors" "$soap_cpu"
printf '%-16s %10s %13s us %8s %15s us\n' "static reply" "$static_rate" "$static_p99" "$static_errors" "$static_cpu"
awk -v s="$soap_rate" -v r="$ratio" 'BEGIN {
  printf "static / SOAP throughput, median of the rounds: %.2fx\n", r
  printf "goals (SOAP at least 20000 calls/s, ratio at most 1.2x): %s\n",
    (s >= 20000 && r <= 1.2) ? "met" : "not met"
}'

# Fairness: each round's p99 / p50 from one wrk run, and the median of the rounds.
: > "$work/fair"
for _ in $(seq "$rounds"); do
  run_wrk "$soap_path" "$fair_duration" "$fair_connections" >> "$work/fair"
done
echo
echo "getQuenlorDiamondPrice on 127.0.0.1: $fair_connections kept-alive connections," \
  "$rounds rounds of $fair_duration, load average $(cut -d ' ' -f 1 /proc/loadavg)"
awk '{ print $4, $2, $2 / ($4 > 0 ? $4 : 1), $3, $1 }' "$work/fair" | sort -k3,3n | awk '
  { p50[NR] = $1; p99[NR] = $2; ratio[NR] = $3; errors += $4; rate[NR] = $5 }
  END {
    m = int((NR + 1) / 2)
    printf "%-16s %10s %12s %12s %8s\n", "", "calls/s", "p50", "p99", "errors"
    printf "%-16s %10.0f %9d us %9d us %8d\n", "median round", rate[m], p50[m], p99[m], errors
    printf "p99 / p50, median of the rounds: %.1fx\n", ratio[m]
    printf "goal (p99 within 5x of p50, no errors): %s\n",
      (ratio[m] <= 5 && errors == 0) ? "met" : "not met"
  }'

# HTTPS beside plain HTTP: the same call, rounds taking turns between the two servers.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -days 1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
start_server tls --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"
tls_pid=$started_pid
tls_port=$started_port
: > "$work/plain"
: > "$work/tls"
for _ in $(seq "$rounds"); do
  base="http://127.0.0.1:$port" measured_pid=$server_pid
  run_wrk "$soap_path" "$duration" >> "$work/plain"
  base="https://127.0.0.1:$tls_port" measured_pid=$tls_pid
  run_wrk "$soap_path" "$duration" >> "$work/tls"
done
read -r plain_rate plain_p99 plain_errors plain_cpu < <(summary "$work/plain")
read -r tls_rate tls_p99 tls_errors tls_cpu < <(summary "$work/tls")
echo
echo "getQuenlorDiamondPrice on 127.0.0.1: $connections kept-alive connections, $threads wrk thread(s)," \
  "$rounds rounds of $duration per scheme, load average $(cut -d ' ' -f 1 /proc/loadavg)"
printf '%-16s %10s %16s %8s %18s\n' "" "calls/s" "p99 latency" "errors" "server CPU/call"
printf '%-16s %10s %13s us %8s %15s us\n' "plain HTTP" "$plain_rate" "$plain_p99" "$plain_errors" "$plain_cpu"
printf '%-16s %10s %13s us %8s %15s us\n' "HTTPS" "$tls_rate" "$tls_p99" "$tls_errors" "$tls_cpu"
awk -v p="$plain_rate" -v t="$tls_rate" 'BEGIN { printf "HTTPS / plain HTTP throughput: %.2f\n", t / p }'
