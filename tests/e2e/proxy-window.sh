#!/usr/bin/env bash
# The real program behind a proxy that asks who the user is: the reference service reached only
# through squid with Basic authentication, named by http_proxy without credentials. The start-up
# calls meet 407 and the credentials dialog comes; a wrong password brings it back, the right one
# lets the prices land, and squid's log names the user for every call. In a second run, Cancel
# ends the calls with the usual failure message. Screenshots of the dialog go to SCREENSHOT_DIR.
#
# usage: proxy-window.sh PROGRAM SERVER [SCREENSHOT_DIR]
set -euo pipefail

program=$1
server=$2
shots=${3:-}
here=$(dirname "$0")

source "$here/desktop.sh"
source "$here/../proxy/squid.sh"
desktop_enter "$0" "$@"
trap 'squid_stop; desktop_stop' EXIT
desktop_test "$shots"
desktop_display
desktop_service "$server" "$program"
port=$(source "$(dirname "$program")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_PORT")
squid_start --user shop:secret "$port" || fail "squid did not start"

readonly kDialogTitle="身份验证"
dialog=""
# The credentials dialog that is open now and is not $1; into dialog.
# shellcheck disable=SC2120 # wait_for passes the arguments
find_dialog() {
  local found
  found=$(xdotool search --onlyvisible --name "^${kDialogTitle}\$" 2>/dev/null | head -1) || return 1
  [ -n "$found" ] && [ "$found" != "${1:-}" ] && dialog=$found
}
dialog_shot() { import -window "$dialog" "$1"; }
# Types into the dialog as a person does: the user name field has the focus.
answer_dialog() {
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
  xdotool type --delay 20 "$1"
  xdotool key Tab
  xdotool type --delay 20 "$2"
  xdotool key Return
}
dialog_closed() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }

run_program() {
  env -u no_proxy -u NO_PROXY http_proxy="http://127.0.0.1:$SQUID_PORT" \
    "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  desktop_pids+=($program_pid)
  wait_for 150 find_window "$program_pid" || fail "the window did not appear"
  locate
}

run_program
wait_for 100 find_dialog || fail "no credentials dialog came for the proxy's 407"
first=$dialog
dialog_shot "$shots/credentials-proxy.png"
answer_dialog shop wrong
wait_for 100 find_dialog "$first" || fail "the dialog did not come back after a wrong password"
dialog_shot "$shots/credentials-refused.png"
echo "a wrong password brings the dialog back"
answer_dialog shop secret
wait_for 100 dialog_closed "$dialog" || fail "the dialog stayed after the right password"

shot "$work/start.png"
prices_blank "$work/start.png"
pick_weight_and_colour
wait_for 50 prices_inked || {
  cp "$work/now.png" "$shots/proxy-prices.png"
  fail "$(prices_ink)after the right password"
}
cp "$work/now.png" "$shots/proxy-prices.png"
find_dialog && fail "a dialog came again after the right password"
calls=$(grep -cE " TCP_MISS/200 [0-9]+ POST http://127\.0\.0\.1:$port/WebServices/GemvaloService\.asmx\?? shop " \
  "$SQUID_ACCESS_LOG" || true)
# The nine start-up calls and the price pair at least.
[ "$calls" -ge 11 ] || fail "squid's log holds $calls answered calls of the user shop, not 11 or more"
echo "prices landed through the proxy; squid's log holds $calls answered calls of the user shop"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

# Cancel: the usual failure message, and no dialog again until the user acts.
run_program
wait_for 100 find_dialog || fail "no credentials dialog came in the second run"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool key Escape
wait_for 50 dialog_closed "$dialog" || fail "Escape left the dialog open"
message() { xdotool search --onlyvisible --name '^提示$' >/dev/null 2>&1; }
wait_for 100 message || fail "Cancel did not end in the failure message"
import -window root "$shots/proxy-cancelled.png"
find_dialog && fail "the dialog came again after Cancel"
echo "Cancel ends in the failure message"
echo "PASS"
