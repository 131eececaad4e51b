#!/usr/bin/env bash
# Times the weekly price import against a running service: the seeded list exported, every price
# raised by 5 %, imported (all 1,064 cells change), then asked for over SOAP until the service
# serves the new price. Prints the export, the import and the time from the import's end until
# the service answers with the new price; each the median of ROUNDS runs.
# Usage: bench/server/import.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
source "$build/generated/settings.sh"
server=$build/bin/gemvalo-server
client=$build/bin/gemvalo-call

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 --db "$work/prices.db" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening \([0-9][0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || {
  cat "$work/server.err" >&2
  exit 1
}
url="http://127.0.0.1:$port/WebServices/GemvaloService.asmx?WSDL"
price() { no_proxy=127.0.0.1 "$client" "$url" "$GEMVALO_SERVICE_NAMESPACE" getMarketDiamondPrice G VS1 VG 1.2; }

now() { date +%s%N; }
ms() { echo "$(((($2) - ($1)) / 1000000))"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/export.ms"
: >"$work/import.ms"
: >"$work/served.ms"
for _ in $(seq "$rounds"); do
  t0=$(now)
  "$server" prices export --db "$work/prices.db" "$work/sheet.csv" 2>/dev/null
  t1=$(now)
  ms "$t0" "$t1" >>"$work/export.ms"
  # Every price times 1.05, rounded to the dollar: the order of the grades stays.
  awk -F, 'BEGIN { OFS = "," } /^[A-Z],/ { for (i = 2; i <= NF; i++) $i = int($i * 1.05 + 0.5) } { print }' \
    "$work/sheet.csv" >"$work/raised.csv"
  before=$(price)
  t0=$(now)
  "$server" prices import --db "$work/prices.db" "$work/raised.csv" >/dev/null 2>&1
  t1=$(now)
  ms "$t0" "$t1" >>"$work/import.ms"
  for _ in $(seq 300); do
    [ "$(price)" != "$before" ] && break
    sleep 0.005
  done
  t2=$(now)
  ms "$t1" "$t2" >>"$work/served.ms"
done
echo "export of the price list (1,064 cells):       $(median <"$work/export.ms") ms"
echo "import changing all 1,064 cells:              $(median <"$work/import.ms") ms"
echo "from the import's end to the new price served: $(median <"$work/served.ms") ms (the service looks once a second)"
