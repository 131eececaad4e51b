#!/usr/bin/env bash
# The window under Wine with its price service at an https address, on a display of its own
# (tests/e2e/desktop.sh), in a Wine prefix of its own whose Wine server starts inside the
# namespace that trusts the test authority (tests/tls/trusted.sh):
#   trusted:   the reference service serving TLS itself with a certificate of the trusted
#              authority: the prices land, direct and through squid named by the Internet
#              settings;
#   refused:   TLS fronts (tests/tls/front.sh) with a certificate for another host, expired,
#              self-signed, and of an authority the system does not trust: each the failure
#              message "提示" and no figure in the price boxes;
#   asking:    squid asking for Basic credentials before the tunnel: the credentials dialog, the
#              right password, then the prices.
# Prints the time from the start to the first prices, direct and through squid. Screenshots go
# to SCREENSHOT_DIR.
#
# usage: tls-window.sh GEMVALO_WINE ADDRESSED_WINDOW_EXE SERVER [SCREENSHOT_DIR]
#   GEMVALO_WINE is the build's wrapper: its Wine path is taken.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
wrapper=$1
program=$(realpath "$2")
server=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

if [ "${GEMVALO_TLS_WINDOW_INNER:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! why=$(unshare --mount true 2>&1); then
    echo "SKIP: no private mount namespace (unshare --mount, as root): ${why:-not root}"
    exit 77
  fi
  command -v wine >/dev/null || { echo "FAIL: missing tool: wine (scripts/windows/install-deps.sh)"; exit 1; }
  certs=$(mktemp -d)
  trap 'rm -rf "$certs"' EXIT
  # RSA: Wine now and then refuses a P-256 signature of a fresh certificate.
  GEMVALO_TLS_KEY=rsa bash "$here/../tls/certificates.sh" "$certs"
  status=0
  GEMVALO_TLS_WINDOW_INNER=1 GEMVALO_TLS_CERTS=$certs \
    bash "$here/../tls/trusted.sh" "$certs/ca.pem" bash "$0" "$@" || status=$?
  exit "$status"
fi

wine_path=$(sed -n 's/^export WINEPATH="\(.*\)"$/\1/p' "$wrapper")
# shellcheck source=../e2e/desktop.sh
source "$here/../e2e/desktop.sh"
# shellcheck source=../proxy/squid.sh
source "$here/../proxy/squid.sh"
# shellcheck source=../tls/front.sh
source "$here/../tls/front.sh"
# shellcheck source=../../scripts/windows/wine-prefix.sh
source "$here/../../scripts/windows/wine-prefix.sh"
desktop_enter "$0" "$@"
desktop_test "${4:-}"
[ -n "$wine_path" ] || fail "no WINEPATH in $wrapper"
trap 'wineserver -k 2>/dev/null || true; tls_front_stop; squid_stop; desktop_stop' EXIT
desktop_display

: >"$work/server.log"
"$server" --port 0 --db "$work/prices.db" >"$work/server.log" 2>&1 &
desktop_pids+=("$!")
wait_for 100 grep -q '^listening ' "$work/server.log" || fail "the reference service did not start"
declare -A refused
for cert in wrong-host expired self-signed untrusted; do
  tls_front_start "$GEMVALO_TLS_CERTS" "$cert" "$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/server.log")" ||
    fail "no TLS front for the certificate $cert"
  refused[$cert]=$TLS_FRONT_PORT
done
tls_service_start "$server" "$GEMVALO_TLS_CERTS" good "$work/tls-prices.db" || fail "the service did not serve TLS"
good=$TLS_SERVICE_PORT
squid_start "$good" || fail "squid did not start"
open_proxy=127.0.0.1:$SQUID_PORT open_log=$SQUID_ACCESS_LOG
squid_start --user shop:secret "$good" || fail "squid with credentials did not start"
auth_proxy=127.0.0.1:$SQUID_PORT auth_log=$SQUID_ACCESS_LOG
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

# Wine in this namespace: its root store, built from the host's bundle, holds the test authority
# for as long as this server lives. Its services start before the first window, as the build's
# wrapper has them.
export HOME=$work/home WINEPATH=$wine_path
mkdir -p "$HOME"
wine_prefix_make "$work/prefix" "$work/wineboot.log"
wineserver --persistent=60
wine cmd /c exit </dev/null >/dev/null 2>&1

readonly kPath=/WebServices/GemvaloService.asmx
found() { window=$(xdotool search --onlyvisible --name '^Gemvalov2\.0$' 2>/dev/null | head -1) && [ -n "$window" ]; }
message=""
find_message() { message=$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -1) && [ -n "$message" ]; }
dialog=""
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^身份验证$' 2>/dev/null | head -1) && [ -n "$dialog" ]; }
dialog_gone() { ! find_dialog; }
# Starts the window for the service at the port $1; started holds when (ns), shown how long the
# window took to appear (ms).
run_program() {
  started=$(date +%s%N)
  wine_run "$program" "https://gemvalo.test:$1$kPath?WSDL" >"$work/program.log" 2>&1 &
  program_pid=$!
  desktop_pids+=("$program_pid")
  wait_for 300 found || fail "the window did not appear for the port $1"
  shown=$((($(date +%s%N) - started) / 1000000))
  locate
}
stop_program() {
  wine taskkill /f /im "$(basename "$program")" >/dev/null 2>&1 || true
  wait_for 100 desktop_gone "$program_pid" || fail "the window did not end"
}
# After the sliders moved, the prices land; $1 names the case.
prices_land() {
  pick_weight_and_colour
  wait_for 150 prices_inked || { cp "$work/now.png" "$shots/windows-tls-no-prices.png"; fail "$(prices_ink)($1)"; }
  find_message && fail "a failure message came ($1)"
  echo "time to first price over https under Wine, $1: $((($(date +%s%N) - started) / 1000000)) ms after the start (the window after $shown ms)"
}

# Trusted, direct: the boxes as they are before any price are kept for the other cases. This
# first start also loads the program's DLLs into the file cache; it is not timed.
wine_proxy_settings direct
run_program "$good"
sleep 1
shot "$work/start.png"
prices_blank "$work/start.png"
prices_land direct >/dev/null
import -window root "$shots/windows-tls-prices.png"
stop_program
echo "ok: trusted, direct: the prices landed"

# The start to the first prices, direct and through squid; the calls went through it.
for entry in "direct|" "through squid|$open_proxy"; do
  IFS='|' read -r name proxy <<<"$entry"
  if [ -z "$proxy" ]; then wine_proxy_settings direct; else wine_proxy_settings manual "$proxy"; fi
  run_program "$good"
  prices_land "$name"
  stop_program
done
grep -qE " TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\.test:$good " "$open_log" ||
  fail "the window's calls did not go through squid: $(cat "$open_log")"
echo "ok: trusted, through squid: the prices landed"

# Refused: the failure message at the start; once it is closed, the prices are asked, fail
# with it again and leave the boxes empty.
wine_proxy_settings direct
message_gone() { ! find_message; }
for cert in wrong-host expired self-signed untrusted; do
  run_program "${refused[$cert]}"
  wait_for 150 find_message || fail "$cert: no failure message at start"
  import -window root "$shots/windows-tls-refused-$cert.png"
  # Its button 确定, at its lower right: under Wine a key reaches the message only once it is
  # clicked into.
  eval "$(xdotool getwindowgeometry --shell "$message")"
  xdotool mousemove --sync $((X + WIDTH - 49)) $((Y + HEIGHT - 22)) sleep 0.3 click 1
  xdotool mousemove --sync 2 2
  wait_for 50 message_gone || fail "$cert: the message did not close"
  pick_weight_and_colour
  wait_for 100 find_message || fail "$cert: no failure message for the prices"
  prices_empty || fail "$cert: a refused certificate left a figure in the price boxes"
  stop_program
  echo "ok: $cert: the failure message and no price"
done

# squid asking for credentials before the tunnel: the dialog, typed into as a person does.
wine_proxy_settings manual "$auth_proxy"
run_program "$good"
wait_for 150 find_dialog || fail "no credentials dialog for the proxy's 407 to CONNECT; squid's log: $(cat "$auth_log")"
sleep 0.5
import -window "$dialog" "$shots/windows-tls-credentials.png"
xdotool mousemove --sync $((wx + 300)) $((wy + 625))
xdotool windowfocus --sync "$dialog" sleep 0.3 type --delay 50 shop
xdotool key Tab sleep 0.2 type --delay 50 secret
xdotool key Return
wait_for 100 dialog_gone || fail "the dialog stayed after the right password"
prices_land "through squid asking for credentials, with the dialog"
import -window root "$shots/windows-tls-proxy-prices.png"
stop_program
wait_for 50 grep -qE " TCP_TUNNEL/200 [0-9]+ CONNECT gemvalo\.test:$good shop " "$auth_log" ||
  fail "squid's log shows no tunnel of the user shop: $(cat "$auth_log")"
echo "ok: through squid asking for credentials: the dialog came, the prices landed"
echo PASS
