#!/usr/bin/env bash
# The real program against the real reference service on a virtual display, looked at from its
# pixels: the window's corners are cut, the marquee moves, and after the weight and colour
# sliders are moved both prices and the saving appear within three seconds.
#
# The program calls the service at the address it was built with (127.0.0.1 and a fixed port),
# so everything runs inside a private network namespace of its own: the port is this test's
# alone, and the display's abstract socket too.
#
# usage: window.sh PROGRAM SERVER [SCREENSHOT_DIR]
set -euo pipefail

readonly kSkip=77
program=$1
server=$2
shots=${3:-}

if [ "${GEMVALO_E2E_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then namespace=(unshare --net); else namespace=(unshare -rn); fi
  if ! why=$("${namespace[@]}" true 2>&1); then
    echo "SKIP: no private network namespace (${namespace[*]}): $why"
    exit $kSkip
  fi
  for tool in Xvfb ctwm xdotool xwininfo import compare convert ip timeout; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh)"; exit 1; }
  done
  GEMVALO_E2E_NAMESPACE=1 exec "${namespace[@]}" -- bash "$0" "$@"
fi

ip link set lo up
port=$(sed -n 's/.*kServicePort = \([0-9]*\);.*/\1/p' "$(dirname "$program")/../generated/BuildSettings.h")
work=$(mktemp -d)
[ -n "$shots" ] || shots=$work
mkdir -p "$shots"

pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -20 "$log"; }
  done
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((; tenths > 0; tenths--)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A white desktop, so the cut corners show it.
Xvfb -displayfd 3 -nolisten tcp -nolisten unix -wr -screen 0 1024x768x24 \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q . "$work/display" || fail "Xvfb gave no display number"
export DISPLAY=:$(head -1 "$work/display")
readonly kDesktop="255,255,255"

cat >"$work/ctwmrc" <<'RC'
NoTitle
BorderWidth 0
NoGrabServer
RandomPlacement "on"
UsePPosition "on"
RC
ctwm --nowelcome --file "$work/ctwmrc" >"$work/ctwm.log" 2>&1 &
pids+=($!)

"$server" --port "$port" --db "$work/prices.db" >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q '^listening ' "$work/server.log" || fail "the reference service did not start"

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

window=""
find_window() { window=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -1) && [ -n "$window" ]; }
wait_for 150 find_window || fail "the window did not appear"
info=$(xwininfo -id "$window")
wx=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
wy=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
ww=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
wh=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
[ "$ww" = 648 ] && [ "$wh" = 638 ] || fail "the window is ${ww}x${wh}, not 648x638"
# Keep the pointer on the desktop, off the marquee.
xdotool mousemove --sync 2 2

shot() { import -window root -crop "648x638+$wx+$wy" +repage "$1"; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
crop() { convert "$1" -crop "$2" +repage "$3"; }
# How many pixels of two pictures of the same size differ.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }

sleep 1 # the first paint
shot "$shots/start.png"

for corner in "0 0" "647 0" "0 637" "647 637"; do
  set -- $corner
  [ "$(pixel "$shots/start.png" "$1" "$2")" = "$kDesktop" ] ||
    fail "corner pixel ($1,$2) is $(pixel "$shots/start.png" "$1" "$2"), not the desktop"
done
for edge in "324 0" "0 319" "647 319" "324 637"; do
  set -- $edge
  [ "$(pixel "$shots/start.png" "$1" "$2")" != "$kDesktop" ] ||
    fail "edge pixel ($1,$2) shows the desktop: the outline cuts too much"
done
echo "corners cut"

readonly kMarquee="607x49+22+81"
crop "$shots/start.png" "$kMarquee" "$work/marquee-1.png"
sleep 0.5
shot "$work/later.png"
crop "$work/later.png" "$kMarquee" "$work/marquee-2.png"
[ "$(differing "$work/marquee-1.png" "$work/marquee-2.png")" -gt 0 ] || fail "the marquee stands still"
echo "marquee moves"

readonly kBoxes=("93x23+274+516" "93x23+274+543" "104x32+489+524")
readonly kBoxNames=(market own saving)
for i in 0 1 2; do crop "$shots/start.png" "${kBoxes[i]}" "$work/blank-$i.png"; done

inked() {
  shot "$work/now.png"
  local i
  for i in 0 1 2; do
    crop "$work/now.png" "${kBoxes[i]}" "$work/box-$i.png"
    [ "$(differing "$work/blank-$i.png" "$work/box-$i.png")" -ge 20 ] || return 1
  done
}

# A weight first (the prices of 0 carats are 0 and show no saving), then a colour.
xdotool mousemove --sync $((wx + 72 + 120)) $((wy + 429 + 13)) click 1
xdotool mousemove --sync $((wx + 72 + 250)) $((wy + 218 + 13)) click 1
moved=$(date +%s%N)
xdotool mousemove --sync 2 2
wait_for 30 inked || {
  cp "$work/now.png" "$shots/prices.png"
  fail "$(for i in 0 1 2; do echo -n "${kBoxNames[i]}: $(differing "$work/blank-$i.png" "$work/box-$i.png") inked pixels; "; done)within 3 s"
}
echo "prices and saving after $((($(date +%s%N) - moved) / 1000000)) ms"
cp "$work/now.png" "$shots/prices.png"

kill -0 "$program_pid" || fail "the program ended"
echo "PASS"
