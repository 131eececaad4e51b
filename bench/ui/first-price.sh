#!/usr/bin/env bash
# The window's time to its first prices and its idle processor load, against the reference
# service on a private virtual desktop (tests/e2e/desktop.sh):
# - first price: from a click on the weight slider to both prices and the saving drawn (the
#   price timer ticks every 2 s, so single figures spread over those 2 s; medians tell);
# - idle: processor time over 8 s once the weight field has been stepped to 1.02 ct, a weight
#   just above a step of the price list, and every call for it has ended, the marquee scrolling.
# With further programs (another build's gemvalo, say) it measures each of them in turn, runs
# alternating, so that one run compares them on the same machine at the same time.
#
# usage: bench/ui/first-price.sh [BUILD_DIR [RUNS [PROGRAM...]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
programs=("$build/bin/gemvalo" "${@:3}")
for needed in "${programs[@]}" "$build/bin/gemvalo-server"; do
  [ -x "$needed" ] || { echo "first-price: $needed is not built"; exit 0; }
done

source "$root/tests/e2e/desktop.sh"
desktop_skip_status=0 # a machine without namespaces has no figures, and that is no failure
desktop_enter "$0" "$@"
desktop_test ""
desktop_display
desktop_service "$build/bin/gemvalo-server" "$build/bin/gemvalo" --log-calls

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
press() { xdotool key --delay 8 $(for ((i = 0; i < $1; i++)); do echo "$2"; done); }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

calls_of() { grep -c "^call $1 200\$" "$work/server.log" || true; }

# One run of program $1: prints "FIRST_PRICE_MS IDLE_PERCENT BELOW_STEP_CALLS".
measure() {
  local program=$1 pid loaded started first before after own market
  own=$(calls_of getQuenlorDiamondPrice)
  market=$(calls_of getMarketDiamondPrice)
  loaded=$(grep -c '^call getBTGBWZ 200$' "$work/server.log" || true)
  "$program" >"$work/program.log" 2>&1 &
  pid=$!
  desktop_pids+=($pid)
  wait_for 150 find_window "$pid" || fail "the window of $program did not appear"
  locate
  load_ended() { [ "$(grep -c '^call getBTGBWZ 200$' "$work/server.log")" -gt "$loaded" ]; }
  wait_for 50 load_ended || fail "the start-up load did not end"
  sleep 0.5
  shot "$work/start.png"
  prices_blank "$work/start.png"
  started=$(now_ms)
  pick_weight_and_colour
  wait_for 50 prices_inked || fail "$(prices_ink)within 5 s"
  first=$(($(now_ms) - started))

  # The field to 0.00 (a page is 10 ct), then up to 1.02; the pointer stays on the skin, where the
  # window manager's focus follows it.
  xdotool mousemove --sync $((wx + 355)) $((wy + 459)) click 1
  xdotool mousemove --sync $((wx + 30)) $((wy + 300))
  press 1 Next
  press 102 Up
  sleep 3.5 # the next tick, its pair and the call below the step
  before=$(cpu_ticks "$pid")
  sleep 8
  after=$(cpu_ticks "$pid")
  kill "$pid"
  wait_for 50 desktop_gone "$pid" || fail "the program did not end"
  echo "$first $(awk -v t=$((after - before)) -v hz="$ticks_per_second" 'BEGIN {printf "%.1f", 100 * t / hz / 8}')" \
    $((($(calls_of getQuenlorDiamondPrice) - own) - ($(calls_of getMarketDiamondPrice) - market)))
}

declare -A firsts idles belows
for ((run = 1; run <= runs; run++)); do
  for i in "${!programs[@]}"; do
    result=$(measure "${programs[i]}") || { echo "$result"; exit 1; }
    read -r first idle below <<<"$result"
    firsts[$i]+="$first "
    idles[$i]+="$idle "
    belows[$i]+="$below "
  done
done
for i in "${!programs[@]}"; do
  echo "${programs[i]}:"
  echo "  first price: ${firsts[$i]}ms, median $(tr ' ' '\n' <<<"${firsts[$i]}" | grep . | median) ms"
  echo "  idle at 1.02 ct: ${idles[$i]}% of a core, median $(tr ' ' '\n' <<<"${idles[$i]}" | grep . | median) %"
  echo "  calls below a step in each run: ${belows[$i]}"
done
