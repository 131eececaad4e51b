#!/usr/bin/env bash
# The window against a slow and a silent service, on a private virtual desktop
# (tests/e2e/desktop.sh):
# - start to first paint when each of the nine start-up calls takes 0.5 s, against an instant
#   service, runs alternating, medians and their ratio (goal: within 1.3x, since the calls run
#   behind the shown window);
# - time from the close button to the end of the process while every call hangs (goal: under
#   1 s).
# Prints the figures, or why it cannot.
#
# usage: bench/ui/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
program=$build/bin/gemvalo
probe=$build/bin/first-paint-probe
service=$build/bin/slow-service
for needed in "$program" "$probe" "$service"; do
  [ -x "$needed" ] || { echo "startup: $needed is not built"; exit 0; }
done

source "$root/tests/e2e/desktop.sh"
desktop_skip_status=0 # a machine without namespaces has no figures, and that is no failure
desktop_enter "$0" "$build" "$runs"
desktop_display

# The service of one kind, in place of the one before.
service_pid=""
use_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    unset 'desktop_pids[-1]'
  fi
  desktop_service "$service" "$program" "$@"
  service_pid=${desktop_pids[-1]}
}

source "$root/bench/ui/first-paint.sh"

instant=()
slow=()
for ((run = 0; run < runs; run++)); do
  use_service
  instant+=("$(first_paint "$program")")
  use_service --delay-ms 500
  slow+=("$(first_paint "$program")")
done
compare_first_paints "instant service" "${instant[*]}" "0.5 s a start-up call" "${slow[*]}" \
  "slow over instant: %.2fx (goal: at most 1.3x)"

use_service --silent
closes=()
for ((run = 0; run < runs; run++)); do
  "$program" >>"$desktop_work/program.log" 2>&1 &
  pid=$!
  desktop_pids+=($pid)
  wait_for 150 find_window "$pid" || desktop_fail "the window did not appear"
  locate
  # Let the first start-up call hang for a while.
  sleep 1
  xdotool mousemove --sync $((wx + 30)) $((wy + 300))
  xdotool mousemove --sync $((wx + 605)) $((wy + 20))
  clicked=$(date +%s%N)
  xdotool click 1
  while kill -0 "$pid" 2>/dev/null; do
    (($(date +%s%N) - clicked < 20000000000)) || desktop_fail "close did not end the program"
    sleep 0.005
  done
  closes+=($((($(date +%s%N) - clicked) / 1000000)))
  wait "$pid" 2>/dev/null || true
  unset 'desktop_pids[-1]'
  xdotool mousemove --sync 2 2
done
echo "close button to process end while a call hangs: ${closes[*]} ms, longest $(printf '%s\n' "${closes[@]}" | sort -n | tail -1) ms (goal: under 1000 ms)"
