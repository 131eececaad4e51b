#!/usr/bin/env bash
# The real program against the real reference service that announces a newer version, then
# against one that no longer serves the program's version. With the announcement the notice shows
# in the title band soon after the start-up load, and a click on it hands the download page to the
# desktop; the prices come as before. With the retirement a message says so and offers the page,
# the price boxes say why, and the service's call log holds no price call, whatever the user
# picks. The desktop's browser is a stand-in that writes down what it was asked to open.
#
# usage: update-window.sh PROGRAM SERVER NEWER_VERSION [SCREENSHOT_DIR]
set -euo pipefail

program=$1
server=$2
newer=$3
shots=${4:-}
here=$(dirname "$0")

source "$here/desktop.sh"
desktop_enter "$0" "$@"
desktop_test "$shots"
desktop_display
desktop_service "$server" "$program" --log-calls
readonly calls_log=$work/server.log
readonly kDownload="https://downloads.example/gemvalo/"

# Qt hands web addresses to xdg-open where it finds one.
mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"

settings() { "$server" settings set "$1" "$2" --db "$work/prices.db" >/dev/null 2>&1 || fail "settings set $1 $2 failed"; }
# The service reloads its database within a second or so of a change; gemvalo-call sees when.
port=$(source "$(dirname "$program")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_PORT")
namespace=$(source "$(dirname "$program")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_NAMESPACE")
serves() {
  [ "$("$(dirname "$program")/gemvalo-call" "http://127.0.0.1:$port/WebServices/GemvaloService.asmx" \
    "$namespace" "$1" 2>/dev/null)" = "$2" ]
}

run_program() {
    PATH="$work/bin:$PATH" "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  desktop_pids+=($program_pid)
  wait_for 150 find_window "$program_pid" || fail "the window did not appear"
  locate
}
stop_program() {
  kill "$program_pid"
  wait_for 50 desktop_gone "$program_pid" || fail "the program did not end"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The notice: gold text in the purple title band, left of the caption buttons.
readonly kNoticeBand="240x16+290+39"
notice_shown() {
  shot "$work/now.png"
  crop "$work/now.png" "$kNoticeBand" "$work/band.png"
  [ "$(convert "$work/band.png" -fuzz 12% -fill white -opaque 'rgb(255,214,120)' \
    -fill black +opaque white -format '%[fx:int(mean*w*h)]' info:)" -ge 20 ]
}

settings getDownUrl "$kDownload"
settings getVersion "$newer"
wait_for 50 serves getVersion "$newer" || fail "the service did not serve version $newer"

run_program
wait_for 50 grep -q '^call getBTGBWZ 200$' "$calls_log" || fail "the start-up load did not end"
loaded=$(now_ms)
wait_for 50 notice_shown || { cp "$work/now.png" "$shots/update-notice.png"; fail "no notice of version $newer"; }
echo "notice of version $newer $(($(now_ms) - loaded)) ms after the start-up load's last answer"
cp "$work/now.png" "$shots/update-notice.png"
grep -q '^call getLastAllowUserVersion 200$' "$calls_log" && grep -q '^call getDownUrl 200$' "$calls_log" ||
  fail "the service's log lacks the check's calls"

prices_blank "$work/now.png"
pick_weight_and_colour
wait_for 30 prices_inked || fail "$(prices_ink)with the notice shown"
echo "prices come as before"
xdotool mousemove --sync $((wx + 500)) $((wy + 46)) click 1
opened() { [ "$(cat "$work/opened" 2>/dev/null)" = "$kDownload" ]; }
wait_for 30 opened || fail "a click on the notice opened '$(cat "$work/opened" 2>/dev/null)', not $kDownload"
echo "a click on the notice opens the download page"
xdotool mousemove --sync 2 2
stop_program

# A retirement: this version is older than the oldest one served.
: >"$work/opened"
settings getLastAllowUserVersion "$newer"
wait_for 50 serves getLastAllowUserVersion "$newer" || fail "the service did not serve the retirement"
seen=$(wc -l <"$calls_log")
run_program
message=""
find_message() { message=$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -1) && [ -n "$message" ]; }
wait_for 50 find_message || fail "no message that the version is no longer served"
sleep 0.3 # its first paint
import -window "$message" "$shots/update-retired-message.png"
locate
pick_weight_and_colour
sleep 2.5 # beyond the price timer's next tick
import -window root "$shots/update-retired.png"
tail -n +$((seen + 1)) "$calls_log" >"$work/retired-calls.log"
grep -q '^call getLastAllowUserVersion 200$' "$work/retired-calls.log" || fail "the version was not checked"
if grep -qE '^call get(Quenlor|Market)DiamondPrice ' "$work/retired-calls.log"; then
  fail "a price was asked of a retired version: $(grep -cE 'DiamondPrice' "$work/retired-calls.log") calls"
fi
echo "retired: the message shows and the service's log holds no price call"
xdotool windowactivate --sync "$message" 2>/dev/null || xdotool windowfocus --sync "$message"
xdotool key Return
wait_for 30 opened || fail "the message's button opened '$(cat "$work/opened" 2>/dev/null)', not $kDownload"
echo "the message's button opens the download page"
stop_program
echo "PASS"
