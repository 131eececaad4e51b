#!/usr/bin/env bash
# The window with its price service at an https address, in a namespace whose CA bundle trusts
# the test authority (tests/tls/trusted.sh), on a virtual display (desktop.sh).
#   trusted: the reference service serving TLS itself with a certificate of the trusted authority
#            for the right host: the prices land;
#   refused: TLS fronts (tests/tls/front.sh) before the plain service with certificates for
#            another host, expired, self-signed, and of an authority the system does not trust: the failure message
#            "提示" and no figure in the price boxes;
#   proxy:   the service's own TLS through squid asking for Basic credentials (https_proxy): the
#            credentials dialog comes for the proxy's 407 to CONNECT, the prices land after the
#            right password, and squid's log shows only the tunnels, CONNECT gemvalo.test:PORT.
# Screenshots go to SCREENSHOT_DIR.
#
# usage: tls-window.sh PROGRAM SERVER [SCREENSHOT_DIR]
#   PROGRAM is addressed-window: the window, calling the service at the address it is given.
set -euo pipefail

program=$1
server=$2
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

# First the namespace that trusts the test authority, then desktop.sh's network namespace in it.
if [ "${GEMVALO_TLS_WINDOW_INNER:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! why=$(unshare --mount true 2>&1); then
    echo "SKIP: no private mount namespace (unshare --mount, as root): ${why:-not root}"
    exit 77
  fi
  certs=$(mktemp -d)
  trap 'rm -rf "$certs"' EXIT
  bash "$here/../tls/certificates.sh" "$certs"
  status=0
  GEMVALO_TLS_WINDOW_INNER=1 GEMVALO_TLS_CERTS=$certs \
    bash "$here/../tls/trusted.sh" "$certs/ca.pem" bash "$0" "$@" || status=$?
  exit "$status"
fi

source "$here/desktop.sh"
source "$here/../proxy/squid.sh"
source "$here/../tls/front.sh"
desktop_enter "$0" "$@"
trap 'tls_front_stop; squid_stop; desktop_stop' EXIT
desktop_test "$shots"
desktop_display

: >"$work/server.log"
"$server" --port 0 --db "$work/prices.db" >"$work/server.log" 2>&1 &
desktop_pids+=($!)
wait_for 100 grep -q '^listening ' "$work/server.log" || fail "the reference service did not start"
port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/server.log")

# The good certificate is the service's own; each refused one has a front before a plain service.
declare -A front
tls_service_start "$server" "$GEMVALO_TLS_CERTS" good "$work/tls-prices.db" || fail "the service did not serve TLS"
front[good]=$TLS_SERVICE_PORT
for name in wrong-host expired self-signed untrusted; do
  tls_front_start "$GEMVALO_TLS_CERTS" "$name" "$port" || fail "no TLS front for $name"
  front[$name]=$TLS_FRONT_PORT
done
squid_start --user shop:secret "${front[good]}" || fail "squid did not start"
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

readonly kPath=/WebServices/GemvaloService.asmx
# Starts the window for the front of certificate $1, with the environment from $2 on.
run_program() {
  local cert=$1
  shift
  env "$@" "$program" "https://gemvalo.test:${front[$cert]}$kPath?WSDL" >"$work/program.log" 2>&1 &
  program_pid=$!
  desktop_pids+=($program_pid)
  wait_for 150 find_main_window "$program_pid" || fail "$cert: the window did not appear"
  locate
}
# The window of the process $1, into window: of its windows the one of the window's size, not
# the failure message that may come first.
find_main_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 648$'; then
      window=$id
      return 0
    fi
  done
  return 1
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
}
message=""
find_message() { message=$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -1) && [ -n "$message" ]; }

# Trusted: the boxes as they are before any price are kept for the refused cases.
run_program good
shot "$work/start.png"
prices_blank "$work/start.png"
pick_weight_and_colour
wait_for 50 prices_inked || { cp "$work/now.png" "$shots/tls-prices.png"; fail "$(prices_ink)over https"; }
cp "$work/now.png" "$shots/tls-prices.png"
find_message && fail "a failure message came over https with a trusted certificate"
stop_program
echo "ok: trusted: the prices landed"

# Refused: the start-up load fails with the message; once it is closed, the prices are asked,
# fail with it again and leave the boxes empty.
for cert in wrong-host expired self-signed untrusted; do
  run_program "$cert"
  wait_for 100 find_message || fail "$cert: no failure message at start"
  xdotool windowactivate --sync "$message" key Return 2>/dev/null || true
  gone() { ! xdotool search --onlyvisible --name '^提示$' >/dev/null 2>&1; }
  wait_for 30 gone || fail "$cert: the message did not close"
  locate
  pick_weight_and_colour
  wait_for 50 find_message || fail "$cert: no failure message for the prices"
  import -window root "$shots/tls-refused-$cert.png"
  prices_empty || fail "$cert: a refused certificate left a figure in the price boxes"
  stop_program
  echo "ok: $cert: the failure message and no price"
done

# Through squid asking for credentials: the dialog for the 407 to CONNECT.
readonly kDialogTitle="身份验证"
dialog=""
find_dialog() {
  dialog=$(xdotool search --onlyvisible --name "^${kDialogTitle}\$" 2>/dev/null | head -1) && [ -n "$dialog" ]
}
run_program good https_proxy="http://127.0.0.1:$SQUID_PORT"
wait_for 100 find_dialog || fail "no credentials dialog came for the proxy's 407 to CONNECT; squid's log: $(cat "$SQUID_ACCESS_LOG")"
import -window "$dialog" "$shots/tls-credentials-proxy.png"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 shop
xdotool key Tab
xdotool type --delay 20 secret
xdotool key Return
dialog_closed() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
wait_for 100 dialog_closed "$dialog" || fail "the dialog stayed after the right password"
locate
pick_weight_and_colour
wait_for 50 prices_inked || {
  cp "$work/now.png" "$shots/tls-proxy-prices.png"
  fail "$(prices_ink)through the proxy; squid's log: $(cat "$SQUID_ACCESS_LOG")"
}
cp "$work/now.png" "$shots/tls-proxy-prices.png"
find_message && fail "a failure message came through the proxy"
# squid logs a tunnel when it closes: once the program has ended.
stop_program
tunnel=" TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\.test:${front[good]} shop "
wait_for 50 grep -qE "$tunnel" "$SQUID_ACCESS_LOG" ||
  fail "squid's log shows no tunnel of the user shop: $(cat "$SQUID_ACCESS_LOG")"
! grep -q "$kPath" "$SQUID_ACCESS_LOG" || fail "squid saw a request inside the tunnel: $(cat "$SQUID_ACCESS_LOG")"
echo "ok: through the proxy: the dialog came, the prices landed, squid saw only tunnels"
echo "PASS"
