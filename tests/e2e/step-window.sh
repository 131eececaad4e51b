#!/usr/bin/env bash
# The line below a weight step, on the real program against the real reference service: at
# 1.02 ct a quiet line under the saving gives the maker's price of the same grades at 0.99 ct, as
# the service gives it, and how much less that is; at 1.10 ct nothing is asked and nothing shown;
# with a price list that costs the same per carat on both sides of 1.00 ct, nothing is shown at
# 1.03 ct. The figures on the screen are read back with tesseract.
#
# usage: step-window.sh PROGRAM SERVER [SCREENSHOT_DIR]
set -euo pipefail

program=$1
server=$2
shots=${3:-}

source "$(dirname "$0")/desktop.sh"
desktop_enter "$0" "$@"
command -v tesseract >/dev/null || { echo "missing tool: tesseract (scripts/install-deps.sh)"; exit 1; }
desktop_test "$shots"
desktop_display
desktop_service "$server" "$program" --log-calls
readonly calls_log=$work/server.log

settings_of() { source "$(dirname "$program")/../generated/settings.sh" && echo "${!1}"; }
port=$(settings_of GEMVALO_SERVICE_PORT)
namespace=$(settings_of GEMVALO_SERVICE_NAMESPACE)
# The maker's price of the window's design grades (K, SI2, P) at weight $1, as the service gives it.
maker_price() {
  "$(dirname "$program")/gemvalo-call" "http://127.0.0.1:$port/WebServices/GemvaloService.asmx" \
    "$namespace" getQuenlorDiamondPrice K SI2 P "$1"
}

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)
wait_for 150 find_window "$program_pid" || fail "the window did not appear"
locate
wait_for 50 grep -q '^call getBTGBWZ 200$' "$calls_log" || fail "the start-up load did not end"

# The line: right-aligned under the saving box, above the foot-note, in the title band's purple.
readonly kLine="240x14+350+558"
# How many of the line's pixels in picture $1 are of its colour; the line is kept in line.png.
line_ink() {
  crop "$1" "$kLine" "$work/line.png"
  convert "$work/line.png" -fuzz 15% -fill black -opaque 'rgb(111,4,109)' -fill white +opaque black \
    -format '%[fx:int((1-mean)*w*h)]' info:
}
line_shown() { shot "$work/now.png" && [ "$(line_ink "$work/now.png")" -ge 20 ]; }
# The line's figures as tesseract reads them from a picture four times as large: the numbers only.
line_figures() {
  convert "$work/line.png" -colorspace Gray -resize 400% -threshold 60% -bordercolor white \
    -border 20 "$work/line-large.png"
  tesseract "$work/line-large.png" stdout --psm 7 2>/dev/null | grep -oE '[0-9]+(\.[0-9]+)?' |
    tr '\n' ' '
}

# The weight field takes the keys, Up and Down 0.01 ct each. The window manager's focus follows
# the pointer, which therefore stays on the window's skin.
xdotool mousemove --sync $((wx + 327 + 28)) $((wy + 449 + 10)) click 1
xdotool mousemove --sync $((wx + 30)) $((wy + 300))
# Presses the key $2 $1 times.
press() { xdotool key --delay 8 $(for ((i = 0; i < $1; i++)); do echo "$2"; done); }
press 102 Up

below=$(maker_price 0.99) || fail "the service gave no price at 0.99 ct"
own=$(maker_price 1.02) || fail "the service gave no price at 1.02 ct"
((below * 102 < own * 99)) ||
  fail "the reference price list has no step at 1.00 ct for K SI2 P: $below at 0.99, $own at 1.02"
wait_for 60 line_shown || { cp "$work/now.png" "$shots/step-line.png"; fail "no line at 1.02 ct"; }
sleep 0.3 # the saving's next blink, for a picture with everything in place
shot "$work/now.png"
line_ink "$work/now.png" >/dev/null
cp "$work/now.png" "$shots/step-line.png"
read_back=$(line_figures)
for figure in 0.99 "$below" $((own - below)); do
  grep -qw -- "$figure" <<<" $read_back " ||
    fail "the line at 1.02 ct reads '$read_back', without $figure (0.99 ct: $below, less by $((own - below)))"
done
echo "at 1.02 ct the line reads: ${read_back% }; 0.99 ct costs $below, $((own - below)) less"

press 8 Up
sleep 0.2
! line_shown || fail "the line stayed after the weight changed"
# The tick after the keys asks the prices at 1.10 ct; nothing may be asked after them.
sleep 2.5
last_call_is_market() { [ "$(grep '^call ' "$calls_log" | tail -1)" = "call getMarketDiamondPrice 200" ]; }
wait_for 30 last_call_is_market || fail "no prices at 1.10 ct"
sleep 1
last_call_is_market || fail "at 1.10 ct the window asked a price after the boxes' pair: $(tail -1 "$calls_log")"
shot "$shots/step-1.10.png"
[ "$(line_ink "$shots/step-1.10.png")" -lt 20 ] || fail "a line shows at 1.10 ct"
echo "at 1.10 ct nothing is asked and nothing shown"

# The same price per carat from 0.90 to 1.49 ct: the sheet's 1.00-1.49 rows for 0.90-0.99.
"$server" prices export --db "$work/prices.db" "$work/prices.csv" >/dev/null 2>&1 || fail "prices export failed"
awk -F, '
  /^[0-9]/ { bracket = $1 }
  bracket == "1.00-1.49" && /^[A-Z],/ { same[$1] = $0 }
  { rows[NR] = $0; of[NR] = bracket }
  END {
    for (n = 1; n <= NR; n++) {
      split(rows[n], cell, ",")
      print (of[n] == "0.90-0.99" && (cell[1] in same)) ? same[cell[1]] : rows[n]
    }
  }' "$work/prices.csv" >"$work/flat.csv"
cmp -s "$work/prices.csv" "$work/flat.csv" && fail "the sheet has no 0.90-0.99 rows to change"
"$server" prices import --db "$work/prices.db" "$work/flat.csv" >"$work/import.log" 2>&1 ||
  fail "prices import failed: $(tail -3 "$work/import.log")"
flat() { (($(maker_price 0.99) * 103 >= $(maker_price 1.03) * 99)); }
wait_for 50 flat || fail "the service did not pick up the price list without a step"
seen=$(grep -c '^call ' "$calls_log")
press 7 Down
sleep 2.5 # past the tick that asks the prices at 1.03 ct
# Its pair, then the price at 0.99 ct, once a pair has landed on its own line.
last_call_is_own() {
  [ "$(grep -c '^call ' "$calls_log")" -gt $((seen + 2)) ] &&
    [ "$(grep '^call ' "$calls_log" | tail -1)" = "call getQuenlorDiamondPrice 200" ]
}
wait_for 30 last_call_is_own || fail "at 1.03 ct the window did not ask the price at 0.99 ct"
sleep 0.5
shot "$shots/step-flat.png"
[ "$(line_ink "$shots/step-flat.png")" -lt 20 ] || fail "a line shows at 1.03 ct where the price list has no step"
echo "without a step in the price list nothing is shown at 1.03 ct"
echo "PASS"
