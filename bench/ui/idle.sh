#!/usr/bin/env bash
# The program as it starts and idles on a display: time from its start to the first paint of its
# window, and its processor load over ten seconds with the marquee scrolling and nobody touching
# it (goal: under 2 % of one core). Runs the real program and the reference service on a private
# virtual desktop (tests/e2e/desktop.sh); prints the figures, or why it cannot.
#
# usage: bench/ui/idle.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
program=$build/bin/gemvalo
probe=$build/bin/first-paint-probe
for needed in "$program" "$build/bin/gemvalo-server" "$probe"; do
  [ -x "$needed" ] || { echo "idle: $needed is not built"; exit 0; }
done

source "$root/tests/e2e/desktop.sh"
desktop_skip_status=0 # a machine without namespaces has no figures, and that is no failure
desktop_enter "$0" "$build"
desktop_display
desktop_service "$build/bin/gemvalo-server" "$program"

# The window opens centred on the 1024 x 768 display; its title band is purple from the first
# paint on.
x=$(((1024 - 648) / 2 + 420))
y=$(((768 - 638) / 2 + 45))
"$probe" "$x" "$y" 6f046d 10 "$program" 2>"$desktop_work/probe.log" ||
  desktop_fail "the probe failed"
