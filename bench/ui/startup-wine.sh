#!/usr/bin/env bash
# Start to first paint of the Windows program under Wine beside the Linux program, alternating in
# one run on a private virtual desktop (tests/e2e/desktop.sh) with an instant reference service:
# medians and their ratio. For context only: Wine's own start is part of the Windows figure. The
# Windows program runs from its portable zip, unpacked into a Wine prefix of this run, whose
# server is kept running, as a Windows desktop keeps its services.
#
# usage: bench/ui/startup-wine.sh [BUILD_DIR] [WINDOWS_BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
windows=$(cd "${2:-build-windows}" && pwd)
runs=${3:-5}
program=$build/bin/gemvalo
probe=$build/bin/first-paint-probe
server=$build/bin/gemvalo-server
zip=$(ls "$windows"/Gemvalo-*-win64.zip 2>/dev/null | head -1)
for needed in "$program" "$probe" "$server" "$zip"; do
  [ -e "$needed" ] || { echo "startup-wine: ${needed:-the Windows zip} is not built (make windows)"; exit 0; }
done

source "$root/tests/e2e/desktop.sh"
desktop_skip_status=0
desktop_enter "$0" "$build" "$windows" "$runs"
desktop_display
desktop_service "$server" "$program"

export HOME=$desktop_work/home
mkdir -p "$HOME"
source "$root/scripts/windows/wine-prefix.sh"
trap 'wineserver -k 2>/dev/null || true; desktop_stop' EXIT
wine_prefix_make "$desktop_work/prefix" "$desktop_work/wineboot.log"
wineserver --persistent
(cd "$desktop_work" && cmake -E tar xf "$zip")
windows_program=$(ls "$desktop_work"/Gemvalo-*-win64/gemvalo.exe)

source "$root/bench/ui/first-paint.sh"

linux=()
wine=()
first_paint wine "$windows_program" >/dev/null # Wine's first start in a prefix sets it up
for ((run = 0; run < runs; run++)); do
  linux+=("$(first_paint "$program")")
  wine+=("$(first_paint wine "$windows_program")")
done
compare_first_paints Linux "${linux[*]}" "Windows under Wine" "${wine[*]}" "Wine over Linux: %.2fx"
