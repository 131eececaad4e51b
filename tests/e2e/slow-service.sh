#!/usr/bin/env bash
# The program against a service that answers late or never, on a virtual display (desktop.sh),
# looked at from its pixels.
#   slow:   the prices come 3 s after they are asked: meanwhile the marquee moves and both price
#           boxes say they are calculating, with no saving; then the prices and the saving come.
#   silent: nothing is ever answered: the window opens all the same, its marquee moves, it can be
#           dragged and minimised, and the close button ends the program at once.
#   failing: the prices fail: one message "提示" over the window and no figure in the boxes; once
#           the message is closed the prices are asked again and the message comes back; closing
#           the window then ends the program, message and all.
#
# usage: slow-service.sh slow|silent|failing PROGRAM SLOW_SERVICE [SCREENSHOT_DIR]
set -euo pipefail

mode=$1
program=$2
service=$3
shots=${4:-}

source "$(dirname "$0")/desktop.sh"
desktop_enter "$0" "$@"
desktop_test "$shots"
desktop_display
case $mode in
  slow) desktop_service "$service" "$program" --prices-after-ms 3000 ;;
  silent) desktop_service "$service" "$program" --silent ;;
  failing) desktop_service "$service" "$program" --prices-fail ;;
  *) fail "unknown mode $mode" ;;
esac

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)

wait_for 150 find_window "$program_pid" || fail "the window did not appear"
locate

painted() { shot "$work/start.png" && [ "$(pixel "$work/start.png" 420 45)" = "111,4,109" ]; }
wait_for 50 painted || fail "the window was not painted"

readonly kMarquee="607x49+22+81"
marquee_moves() {
  crop "$1" "$kMarquee" "$work/marquee-1.png"
  sleep 0.5
  shot "$work/later.png"
  crop "$work/later.png" "$kMarquee" "$work/marquee-2.png"
  [ "$(differing "$work/marquee-1.png" "$work/marquee-2.png")" -gt 0 ]
}

if [ "$mode" = silent ]; then
  cp "$work/start.png" "$shots/silent-start.png"
  marquee_moves "$work/start.png" || fail "the marquee stands still while the start-up calls hang"
  echo "window open and marquee moving while the start-up calls hang"
  # Dragging the skin and minimising work while the calls hang.
  desktop_drag $((wx + 30)) $((wy + 300)) 40 30
  wait_for 50 moved_to "$((wx + 40)),$((wy + 30))" || fail "dragging did not move the window while a call hangs"
  xdotool mousemove $((wx + 30)) $((wy + 300)) sleep 0.2
  xdotool mousemove --sync $((wx + 560)) $((wy + 20)) sleep 0.2 click 1
  unmapped() { xwininfo -id "$window" | grep -q 'Map State: IsUnMapped'; }
  wait_for 50 unmapped || fail "minimise left the window on the screen while a call hangs"
  xdotool windowmap "$window"
  viewable() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }
  wait_for 50 viewable || fail "the minimised window did not come back"
  echo "dragged and minimised while the start-up calls hang"
  xdotool mousemove --sync $((wx + 30)) $((wy + 300))
  xdotool mousemove --sync $((wx + 605)) $((wy + 20))
  clicked=$(date +%s%N)
  xdotool click 1
  ended() { ! kill -0 "$program_pid" 2>/dev/null; }
  wait_for 50 ended || fail "close did not end the program while a call hangs"
  echo "closed after $((($(date +%s%N) - clicked) / 1000000)) ms"
  wait "$program_pid" || fail "the program ended with status $?"
  echo "PASS"
  exit 0
fi

readonly kBoxes=("93x23+274+516" "93x23+274+543" "104x32+489+524")
for i in 0 1 2; do crop "$work/start.png" "${kBoxes[i]}" "$work/blank-$i.png"; done
# Inked boxes, by pixels that differ from the blank ones: $1 for market, own and saving.
boxes_are() {
  shot "$work/now.png"
  local i want
  for i in 0 1 2; do
    crop "$work/now.png" "${kBoxes[i]}" "$work/box-$i.png"
    want=${1:i:1}
    if [ "$want" = 1 ]; then
      [ "$(differing "$work/blank-$i.png" "$work/box-$i.png")" -ge 20 ] || return 1
    else
      [ "$(differing "$work/blank-$i.png" "$work/box-$i.png")" -eq 0 ] || return 1
    fi
  done
}

# A weight, then a colour: the next tick asks.
xdotool mousemove --sync $((wx + 72 + 120)) $((wy + 429 + 13)) click 1
xdotool mousemove --sync $((wx + 72 + 250)) $((wy + 218 + 13)) click 1
xdotool mousemove --sync 2 2

if [ "$mode" = failing ]; then
  message=""
  find_message() { message=$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -1) && [ -n "$message" ]; }
  wait_for 50 find_message || fail "no failure message"
  import -window root "$shots/failure.png"
  [ "$(xdotool search --onlyvisible --name '^提示$' | wc -l)" = 1 ] || fail "more than one message"
  boxes_are 000 || fail "a failed refresh shows a figure"
  echo "one message, no figure"
  xdotool windowactivate --sync "$message" key Return 2>/dev/null || true
  gone() { ! xdotool search --onlyvisible --name '^提示$' >/dev/null 2>&1; }
  wait_for 30 gone || fail "the message did not close"
  wait_for 50 find_message || fail "the prices were not asked again after the message was closed"
  echo "asked again once the message was closed"
  # Closing the window while its message is open closes both and ends the program.
  xdotool mousemove --sync $((wx + 30)) $((wy + 300))
  xdotool mousemove --sync $((wx + 605)) $((wy + 20))
  xdotool click 1
  ended() { ! kill -0 "$program_pid" 2>/dev/null; }
  wait_for 50 ended || fail "close did not end the program while its message was open"
  wait "$program_pid" || fail "the program ended with status $?"
  echo "closed with the message open"
  echo "PASS"
  exit 0
fi
# The answers take three seconds.
wait_for 30 boxes_are 110 || { cp "$work/now.png" "$shots/waiting.png"; fail "the boxes never said they were calculating"; }
cp "$work/now.png" "$shots/waiting.png"
for i in 0 1; do cp "$work/box-$i.png" "$work/calculating-$i.png"; done
echo "calculating shown while the answers are held"
marquee_moves "$work/now.png" || fail "the marquee stands still while the prices are asked"
echo "marquee moves while the prices are asked"

prices() {
  boxes_are 111 || return 1
  local i
  for i in 0 1; do
    [ "$(differing "$work/calculating-$i.png" "$work/box-$i.png")" -gt 0 ] || return 1
  done
}
wait_for 80 prices || { cp "$work/now.png" "$shots/slow-prices.png"; fail "the prices did not come"; }
cp "$work/now.png" "$shots/slow-prices.png"
echo "prices and saving came"
echo "PASS"
