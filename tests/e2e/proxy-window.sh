#!/usr/bin/env bash
# The real program behind a proxy that asks who the user is: the reference service reached only
# through squid with Basic authentication, named by http_proxy without credentials. The start-up
# calls meet 407 and the credentials dialog comes; a wrong password brings it back, the right one
# lets the prices land, and squid's log names the user for every call. In a second run, Cancel
# ends the calls with the usual failure message. Screenshots of the dialog go to SCREENSHOT_DIR.
# The proxy may be another kind a shop has (squid.sh's options):
#   --negotiate  Negotiate offered before Basic: the typed user and password go with Basic;
#   --ntlm       NTLM offered before Basic: they go with NTLM, which takes any password;
#   --close      every connection closed after its answer.
# The second run, Cancel, runs behind the plain proxy only.
#
# usage: proxy-window.sh [--negotiate|--ntlm|--close] PROGRAM SERVER [SCREENSHOT_DIR]
set -euo pipefail

mode=basic
case ${1:-} in --negotiate | --ntlm | --close) mode=${1#--}; shift ;; esac
program=$1
server=$2
shots=${3:-}
here=$(dirname "$0")

source "$here/desktop.sh"
source "$here/../proxy/squid.sh"
mode_options=()
[ "$mode" = basic ] || mode_options=("--$mode")
desktop_enter "$0" "${mode_options[@]}" "$@"
trap 'squid_stop; desktop_stop' EXIT
desktop_test "$shots"
desktop_display
desktop_service "$server" "$program"
port=$(source "$(dirname "$program")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_PORT")
squid_start --user shop:secret "${mode_options[@]}" "$port" || fail "squid did not start"
# The screenshots of each kind of proxy side by side.
shot_name() { if [ "$mode" = basic ]; then echo "$shots/$1.png"; else echo "$shots/$1-$mode.png"; fi; }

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
  # The dialog open now: one found a moment before may have gone since, its successor up.
  wait_for 50 find_dialog || fail "no credentials dialog to answer"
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
wait_for 100 find_dialog || fail "no credentials dialog came for the proxy's 407; squid's log: $(cat "$SQUID_ACCESS_LOG")"
first=$dialog
dialog_shot "$(shot_name credentials-proxy)"
# ntlm_fake_auth takes any password.
if [ "$mode" != ntlm ]; then
  answer_dialog shop wrong
  wait_for 100 find_dialog "$first" || fail "the dialog did not come back after a wrong password"
  dialog_shot "$(shot_name credentials-refused)"
  echo "a wrong password brings the dialog back"
fi
answer_dialog shop secret
wait_for 100 dialog_closed "$dialog" || fail "the dialog stayed after the right password"
# Where the window is now: it may have been placed after the dialog came, and the window first
# found may have been the dialog itself, when it was up before the window was looked for.
wait_for 50 find_window "$program_pid" || fail "the window is gone after the right password"
locate || fail "the window is gone after the right password"

shot "$work/start.png"
prices_blank "$work/start.png"
pick_weight_and_colour
wait_for 50 prices_inked || {
  cp "$work/now.png" "$(shot_name proxy-prices)"
  fail "$(prices_ink)after the right password; squid's log: $(cat "$SQUID_ACCESS_LOG")"
}
cp "$work/now.png" "$(shot_name proxy-prices)"
find_dialog && fail "a dialog came again after the right password"
# squid's fake NTLM helper logs the user name with odd bytes around it; Basic logs it as typed.
user=shop
[ "$mode" != ntlm ] || user='[^ ]*shop[^ ]*'
answered=" TCP_MISS/200 [0-9]+ POST http://127\.0\.0\.1:$port/WebServices/GemvaloService\.asmx\?? "
calls=$(grep -cE "$answered$user " "$SQUID_ACCESS_LOG" || true)
if [ "$mode" = ntlm ] && grep -qE "$answered""shop " "$SQUID_ACCESS_LOG"; then
  fail "the password went with Basic although NTLM was offered: $(cat "$SQUID_ACCESS_LOG")"
fi
# The nine start-up calls and the price pair at least.
[ "$calls" -ge 11 ] || fail "squid's log holds $calls answered calls of the user shop, not 11 or more: $(cat "$SQUID_ACCESS_LOG")"
echo "prices landed through the proxy; squid's log holds $calls answered calls of the user shop"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
if [ "$mode" != basic ]; then
  echo "PASS"
  exit 0
fi

# Cancel: the usual failure message, and no dialog again until the user acts.
run_program
wait_for 100 find_dialog || fail "no credentials dialog came in the second run"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool key Escape
wait_for 50 dialog_closed "$dialog" || fail "Escape left the dialog open"
message() { xdotool search --onlyvisible --name '^提示$' >/dev/null 2>&1; }
wait_for 100 message || fail "Cancel did not end in the failure message"
import -window root "$(shot_name proxy-cancelled)"
find_dialog && fail "the dialog came again after Cancel"
echo "Cancel ends in the failure message"
echo "PASS"
