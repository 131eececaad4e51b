#!/usr/bin/env bash
# The real program against the real reference service on a virtual display (desktop.sh), looked
# at from its pixels: it opens centred with its corners cut, the marquee moves, after the weight
# and colour sliders are moved both prices and the saving appear within three seconds, the quote
# link opens the quote's preview, which saves it as PDF and picture, dragging the skin moves it,
# minimise hides it and close ends the program.
#
# usage: window.sh PROGRAM SERVER [SCREENSHOT_DIR]
# GEMVALO_WINDOW_SHOT=FILE also copies the picture of the window with its prices there (the
# README's picture, scripts/readme-screenshot.sh).
set -euo pipefail

program=$1
server=$2
shots=${3:-}

source "$(dirname "$0")/desktop.sh"
source "$(dirname "$0")/quote-files.sh"
desktop_enter "$0" "$@"
desktop_test "$shots"
desktop_display
desktop_service "$server" "$program"

# A home of its own: the quote's files go to its Documents and Pictures folders.
HOME="$work/home" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)

wait_for 150 find_window "$program_pid" || fail "the window did not appear"
locate
[ "$ww" = 648 ] && [ "$wh" = 638 ] || fail "the window is ${ww}x${wh}, not 648x638"
[ "$wx,$wy" = "188,65" ] || fail "the window opened at $wx,$wy, not centred at 188,65"

# The title band is purple from the first paint on.
painted() { shot "$shots/start.png" && [ "$(pixel "$shots/start.png" 420 45)" = "111,4,109" ]; }
wait_for 50 painted || fail "the window was not painted"

for corner in "0 0" "647 0" "0 637" "647 637"; do
  set -- $corner
  [ "$(pixel "$shots/start.png" "$1" "$2")" = "$kDesktopColour" ] ||
    fail "corner pixel ($1,$2) is $(pixel "$shots/start.png" "$1" "$2"), not the desktop"
done
for edge in "324 0" "0 319" "647 319" "324 637"; do
  set -- $edge
  [ "$(pixel "$shots/start.png" "$1" "$2")" != "$kDesktopColour" ] ||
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

# It stands still while the pointer is over it and moves on once the pointer is back on the skin.
# (Only the rows above the pointer are compared: its hint shows below it after a while.)
marquee_after() { sleep "$1"; shot "$work/now.png"; crop "$work/now.png" 607x18+22+81 "$2"; }
xdotool mousemove --sync $((wx + 300)) $((wy + 100))
marquee_after 0.2 "$work/marquee-1.png"
marquee_after 0.5 "$work/marquee-2.png"
[ "$(differing "$work/marquee-1.png" "$work/marquee-2.png")" -eq 0 ] ||
  fail "the marquee moves under the pointer"
xdotool mousemove --sync $((wx + 30)) $((wy + 300)) mousemove --sync 2 2
marquee_after 0.5 "$work/marquee-3.png"
[ "$(differing "$work/marquee-2.png" "$work/marquee-3.png")" -gt 0 ] ||
  fail "the marquee did not resume after the pointer crossed the skin"
echo "marquee pauses under the pointer"

prices_blank "$shots/start.png"
pick_weight_and_colour
moved=$(date +%s%N)
wait_for 30 prices_inked || {
  cp "$work/now.png" "$shots/prices.png"
  fail "$(prices_ink)within 3 s"
}
echo "prices and saving after $((($(date +%s%N) - moved) / 1000000)) ms"
cp "$work/now.png" "$shots/prices.png"
[ -z "${GEMVALO_WINDOW_SHOT:-}" ] || cp "$work/now.png" "$GEMVALO_WINDOW_SHOT"

# The quote: the link in the price panel opens its preview; Ctrl+S saves it as PDF and
# Ctrl+Shift+S as a picture, each through the file dialog (Qt's own on this bare desktop), typed
# into as a person does. The PDF's text holds every line of its QR code, its fonts are embedded,
# and the picture's QR code is the PDF's. Each lands in the folder the dialog suggests.
xdotool mousemove --sync $((wx + 130)) $((wy + 569)) click 1
find_named() { found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$found" ]; }
wait_for 50 find_named '^钻石报价单$' || { shot "$shots/quote-link.png"; fail "the quote link opened no preview"; }
preview=$found
sleep 1
import -window root "$shots/quote-preview.png"
save_quote() {
  local keys=$1 caption=$2 file=$3
  xdotool windowactivate --sync "$preview" 2>/dev/null || xdotool windowfocus --sync "$preview"
  xdotool key --clearmodifiers "$keys"
  wait_for 50 find_named "^$caption\$" || { import -window root "$shots/quote-dialog.png"; fail "$keys opened no file dialog"; }
  # Only a name: the dialog opens in the folder it suggests, and a typed path's completion would
  # swallow keys.
  xdotool windowfocus --sync "$found" key ctrl+a type "$(basename "$file")"
  xdotool key Return
  wait_for 50 test -s "$file" || { import -window root "$shots/quote-dialog.png"; fail "the dialog saved no $file"; }
}
save_quote ctrl+s '保存为 PDF' "$work/home/Documents/quote.pdf"
save_quote ctrl+shift+s '保存为图片' "$work/home/Pictures/quote.png"
quote_files_read "$work/home/Documents/quote.pdf" "$work/home/Pictures/quote.png" "$work"
[[ "$quote_qr" == *"$(date +%Y-%m-%d)"* && "$quote_qr" == *"为您节省 ¥"* ]] ||
  fail "the quote's QR code lacks the date or the saving: $quote_qr"
xdotool windowactivate --sync "$preview" 2>/dev/null || true
xdotool key --clearmodifiers Escape
wait_for 50 eval '! xdotool search --onlyvisible --name "^钻石报价单\$" >/dev/null 2>&1' ||
  fail "Escape left the preview open"
echo "quote saved as PDF and picture; QR code: $(tr '\n' '|' <<<"$quote_qr")"

kill -0 "$program_pid" || fail "the program ended"

# Dragging the skin moves the window: by the window manager's move where it offers one, else by
# the window's own moves.
if xprop -root _NET_SUPPORTED | grep -q _NET_WM_MOVERESIZE; then how="the window manager's move"; else how="its own moves"; fi
desktop_drag $((wx + 30)) $((wy + 300)) 40 30
target="$((wx + 40)),$((wy + 30))"
wait_for 50 moved_to "$target" || fail "dragging the skin left the window at $wx,$wy, not $target"
echo "dragged to $wx,$wy by $how"

# The caption buttons: minimise hides the window (the window manager iconifies it), close ends
# the program.
xdotool mousemove $((wx + 30)) $((wy + 300)) sleep 0.2
xdotool mousemove --sync $((wx + 560)) $((wy + 20)) sleep 0.2 click 1
unmapped() { xwininfo -id "$window" | grep -q 'Map State: IsUnMapped'; }
wait_for 50 unmapped || { shot "$shots/minimise.png"; fail "minimise left the window on the screen"; }
xdotool windowmap "$window"
viewable() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }
wait_for 50 viewable || fail "the minimised window did not come back"
locate
xdotool mousemove --sync $((wx + 30)) $((wy + 300))
xdotool mousemove --sync $((wx + 605)) $((wy + 20))
xdotool click 1
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 30 ended || fail "close did not end the program"
wait "$program_pid" || fail "the program ended with status $?"
echo "minimise and close work"
echo "PASS"
