#!/usr/bin/env bash
# The Windows setup program end to end under Wine, on a private desktop (desktop.sh) with the
# Linux reference service: it installs silently into a fresh Wine prefix for the current user,
# with its Start-menu and desktop shortcuts and one uninstall entry; the installed window appears,
# its marquee moves and the prices land after the sliders move; the installed gemvalo-call asks
# the same service. Behind squid, named by Windows' Internet settings (a manual proxy, a bypass
# list, a setup script): gemvalo-call says which proxy it took and the window's prices land, and
# a proxy asking for credentials brings the dialog and then the prices, although it offers
# Negotiate before Basic and closes its connection after each answer, as shops' proxies do. Then
# the upgrades, with a newer setup made from the same build folder by CPack alone (a
# packaging-only version, one file left out): a running Gemvalo stops the setup and the
# uninstaller, also one started while the setup's pages show; a failing uninstaller of the installed
# version stops the upgrade, and the next run finishes it; a declined desktop shortcut stays
# declined; the file the newer version no longer ships is gone; an older setup is refused, but
# not by an entry whose folder was deleted by hand. The silent uninstall leaves nothing.
#
# usage: windows-setup.sh SETUP BUILT_PROGRAM SERVER [SCREENSHOT_DIR]
#   SETUP          Gemvalo-VERSION-win64-setup.exe in the Windows build folder
#   BUILT_PROGRAM  gemvalo.exe in the Windows build folder, whose settings name the service's port;
#                  hold-file.exe beside it
#   SERVER         gemvalo-server of a Linux build
set -euo pipefail

setup=$(realpath "$1")
built=$(realpath "$2")
server=$(realpath "$3")
shots=${4:-}

source "$(dirname "$0")/desktop.sh"
desktop_enter "$0" "$@"
desktop_test "$shots"
command -v wine >/dev/null || fail "missing tool: wine (scripts/windows/install-deps.sh)"

# A prefix of this run alone, whose desktop stays in it: its user folders would otherwise be
# links to this machine's home.
export HOME=$work/home
mkdir -p "$HOME"
source "$(dirname "$0")/../../scripts/windows/wine-prefix.sh"
# The prefix's server goes before the desktop removes its folder.
trap 'wineserver -k 2>/dev/null || true; desktop_stop' EXIT
desktop_display
wine_prefix_make "$work/prefix" "$work/wineboot.log"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
desktop_dir="$user_dir/Desktop"
[ -L "$desktop_dir" ] && { rm "$desktop_dir"; mkdir "$desktop_dir"; }
installed="$user_dir/AppData/Local/Programs/Gemvalo"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
readonly kKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
readonly kShortcut="Gemvalo 钻石价格计算器.lnk"
readonly kUninstaller="卸载 Gemvalo.exe"

# A silent setup: the NSIS process returns once the files are written; the uninstaller copies
# itself away and returns at once, so wineserver -w waits for the end of every process.
silently() { wine_run "$@" /S; wineserver -w; }
entries() { wine_run reg query "$kKey" 2>/dev/null | tr -d '\r' | grep -ci '\\gemvalo$' || true; }

silently "$setup"
for file in gemvalo.exe gemvalo-call.exe platforms/qwindows.dll licenses/SOURCES.txt; do
  [ -f "$installed/$file" ] || fail "the setup did not install $file"
done
[ -f "$start_menu/$kShortcut" ] || fail "no Start-menu shortcut '$kShortcut'"
[ -f "$desktop_dir/$kShortcut" ] || fail "no desktop shortcut"
[ "$(entries)" = 1 ] || fail "$(entries) uninstall entries, not 1"
echo "installed: $(du -sk "$installed" | cut -f1) KiB in $(find "$installed" -type f | wc -l) files"
# A signed build (GEMVALO_SIGN_CA names the authority): every installed program and DLL and the
# uninstaller, which exists only once installed, carry a signature that verifies.
if [ -n "${GEMVALO_SIGN_CA:-}" ]; then
  bash "$(dirname "$0")/../../scripts/windows/verify-signatures.sh" "$GEMVALO_SIGN_CA" "$installed" ||
    fail "the installed files are not all signed"
fi

# FILEVERSION and PRODUCTVERSION of a Windows program (VS_FIXEDFILEINFO), as "A.B.C.D A.B.C.D".
fixed_versions() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no version information in " + sys.argv[1])
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)
quad = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
print(quad(file_ms, file_ls), quad(product_ms, product_ls))
PY
}
# The full version: patch 0 where the version has none, and a fourth number 0.
full_version() { awk -F. '{ printf "%d.%d.%d.0\n", $1, $2, $3 }' <<<"$1"; }
version=$(basename "$setup" | sed -n 's/^Gemvalo-\([0-9.]*\)-win64-setup\.exe$/\1/p')
[ -n "$version" ] || fail "no version in the name $(basename "$setup")"
full=$(full_version "$version")
for program in "$installed/gemvalo.exe" "$installed/gemvalo-call.exe" "$setup"; do
  [ "$(fixed_versions "$program")" = "$full $full" ] ||
    fail "$(basename "$program") carries the version $(fixed_versions "$program"), not $full"
done
echo "version information: $full"

desktop_service "$server" "$built"

wine_run "$installed/gemvalo.exe" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)
found() { window=$(xdotool search --onlyvisible --name '^Gemvalov2\.0$' 2>/dev/null | head -1) && [ -n "$window" ]; }
wait_for 300 found || fail "the window did not appear"
locate
[ "$ww" = 648 ] && [ "$wh" = 638 ] || fail "the window is ${ww}x${wh}, not 648x638"
sleep 1
shot "$shots/windows-start.png"

readonly kMarquee="607x49+22+81"
crop "$shots/windows-start.png" "$kMarquee" "$work/marquee-1.png"
sleep 0.5
shot "$work/later.png"
crop "$work/later.png" "$kMarquee" "$work/marquee-2.png"
[ "$(differing "$work/marquee-1.png" "$work/marquee-2.png")" -gt 0 ] || fail "the marquee stands still"
echo "marquee moves"

prices_blank "$shots/windows-start.png"
pick_weight_and_colour
wait_for 100 prices_inked || { cp "$work/now.png" "$shots/windows-prices.png"; fail "$(prices_ink)within 10 s"; }
cp "$work/now.png" "$shots/windows-prices.png"
echo "prices land"

# The tool of the same installation asks the same service.
port=$(source "$(dirname "$built")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_PORT")
namespace=$(source "$(dirname "$built")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_NAMESPACE")
answer=$(wine_run "$installed/gemvalo-call.exe" "http://127.0.0.1:$port/WebServices/GemvaloService.asmx?WSDL" \
  "$namespace" getMaxWeight | tr -d '\r')
[[ "$answer" =~ ^[0-9.]+$ ]] || fail "gemvalo-call answered '$answer'"
echo "gemvalo-call: getMaxWeight $answer"

# Alt+F4 closes the frameless window too. The desktop's focus follows the pointer: it rests on
# the window's footer, where a press does nothing.
close_window() {
  xdotool mousemove --sync $((wx + 300)) $((wy + 625)) sleep 0.3
  xdotool windowfocus --sync "$window" sleep 0.3 key alt+F4
  wait_for 50 desktop_gone "$program_pid" || fail "Alt+F4 did not end the program$1"
  wineserver -w
}
close_window ""

# Behind the shop's proxy as Windows' Internet settings name it: squid forwards to the service,
# open or asking for Basic credentials, and its logs show every call that went through it.
source "$(dirname "$0")/../proxy/squid.sh"
source "$(dirname "$0")/../proxy/pac.sh"
trap 'pac_stop; squid_stop; wineserver -k 2>/dev/null || true; desktop_stop' EXIT
squid_start "$port" || fail "squid did not start"
open_port=$SQUID_PORT
open_log=$SQUID_ACCESS_LOG
squid_start --user shop:secret --close --negotiate "$port" || fail "squid with credentials did not start"
auth_port=$SQUID_PORT
auth_log=$SQUID_ACCESS_LOG
pac_serve 127.0.0.1 "127.0.0.1:$open_port" || fail "the setup script is not served"
through() { grep -cE " TCP_MISS/200 [0-9]+ POST http://127\.0\.0\.1:$port/WebServices/GemvaloService\.asmx" "$1" || true; }

# gemvalo-call says which proxy it took; the calls that went through squid are in its log.
proxy_call() {
  local expected=$1 before
  before=$(through "$open_log")
  answer=$(wine_run "$installed/gemvalo-call.exe" "http://127.0.0.1:$port/WebServices/GemvaloService.asmx?WSDL" \
    "$namespace" getMaxWeight 2>"$work/call.err" | tr -d '\r') || fail "gemvalo-call failed: $(cat "$work/call.err")"
  [[ "$answer" =~ ^[0-9.]+$ ]] || fail "gemvalo-call answered '$answer'"
  said=$(tr -d '\r' <"$work/call.err" | grep '^proxy: ')
  [ "$said" = "$expected" ] || fail "gemvalo-call said '$said', not '$expected'"
  sent=$(($(through "$open_log") - before))
}
wine_proxy_settings manual "127.0.0.1:$open_port" "<local>"
proxy_call "proxy: http://127.0.0.1:$open_port (manual proxy)"
[ "$sent" = 1 ] || fail "the manual proxy's log shows $sent calls of gemvalo-call, not 1"
wine_proxy_settings manual "127.0.0.1:$open_port" "*.corp.example;127.0.0.*"
proxy_call "proxy: none (direct: the address is on the bypass list)"
[ "$sent" = 0 ] || fail "a call on the bypass list went through the proxy"
wine_proxy_settings script "$PAC_URL"
proxy_call "proxy: http://127.0.0.1:$open_port (setup script $PAC_URL)"
[ "$sent" = 1 ] || fail "the setup script's proxy's log shows $sent calls of gemvalo-call, not 1"
echo "gemvalo-call: manual proxy, bypass list and setup script"

# The window from its start to its first prices, direct and through each kind of setting.
first_prices() {
  local started
  started=$(date +%s%N)
  wine_run "$installed/gemvalo.exe" >"$work/program.log" 2>&1 &
  program_pid=$!
  desktop_pids+=($program_pid)
  wait_for 300 found || fail "the window did not appear ($1)"
  locate
  prices_blank "$shots/windows-start.png"
  pick_weight_and_colour
  wait_for 150 prices_inked || { cp "$work/now.png" "$shots/windows-$1.png"; fail "$(prices_ink)($1)"; }
  echo "$1: first prices $((($(date +%s%N) - started) / 1000000)) ms after the start"
  close_window " ($1)"
}
wine_proxy_settings direct
first_prices direct
wine_proxy_settings manual "127.0.0.1:$open_port"
before=$(through "$open_log")
first_prices "manual proxy"
[ "$(through "$open_log")" -ge $((before + 11)) ] || fail "the window's calls did not go through the manual proxy"
wine_proxy_settings script "$PAC_URL"
before=$(through "$open_log")
first_prices "setup script"
[ "$(through "$open_log")" -ge $((before + 11)) ] || fail "the window's calls did not follow the setup script"

# A proxy that asks who the user is, offering Negotiate before Basic and closing its connection
# after each answer: the credentials dialog, typed into; then the prices land.
wine_proxy_settings manual "127.0.0.1:$auth_port"
wine_run "$installed/gemvalo.exe" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)
wait_for 300 found || fail "the window did not appear behind the proxy that asks"
locate
dialog=""
find_dialog() { dialog=$(xdotool search --onlyvisible --name '^身份验证$' 2>/dev/null | head -1) && [ -n "$dialog" ]; }
wait_for 150 find_dialog || fail "no credentials dialog for the proxy's 407"
sleep 0.5
import -window "$dialog" "$shots/windows-credentials.png"
xdotool mousemove --sync $((wx + 300)) $((wy + 625))
xdotool windowfocus --sync "$dialog" sleep 0.3 type --delay 50 shop
xdotool key Tab sleep 0.2 type --delay 50 secret
xdotool key Return
dialog_gone() { ! find_dialog; }
wait_for 100 dialog_gone || fail "the dialog stayed after the right password"
pick_weight_and_colour
wait_for 150 prices_inked || { cp "$work/now.png" "$shots/windows-proxy-prices.png"; fail "$(prices_ink)behind the proxy that asks"; }
cp "$work/now.png" "$shots/windows-proxy-prices.png"
grep -qE " TCP_MISS/200 [0-9]+ POST .* shop " "$auth_log" || fail "squid's log names no call of the user shop"
echo "behind a proxy that asks: the dialog, then the prices"
close_window " behind the proxy"
wine_proxy_settings direct

# The newer setup: the next minor version, without one licence text.
readonly kDropped="licenses/GPL-2.txt"
newer_version=$(awk -F. '{ print $1 "." $2 + 1 }' <<<"$version")
started=$(date +%s)
cpack --config "$(dirname "$setup")/CPackConfig.cmake" -G NSIS -B "$work/newer" \
  -D CPACK_PACKAGE_VERSION="$newer_version" -D CPACK_GEMVALO_LEAVE_OUT="$kDropped" \
  >"$work/cpack.log" 2>&1 || fail "CPack did not make the newer setup"
newer="$work/newer/Gemvalo-$newer_version-win64-setup.exe"
[ -f "$newer" ] || fail "CPack made no $newer"
[ "$(fixed_versions "$newer")" = "$(full_version "$newer_version") $(full_version "$newer_version")" ] ||
  fail "the newer setup carries the version $(fixed_versions "$newer")"
echo "newer setup $newer_version: made in $(($(date +%s) - started)) s"

# What a refused setup or uninstaller must leave as it was: the files, the entry, the shortcuts.
state() {
  find "$installed" -type f -printf '%P %s %T@\n' | sort
  wine_run reg query "$kKey\\Gemvalo" 2>/dev/null | tr -d '\r' | sort
  find "$desktop_dir" "$start_menu" -name '*.lnk' | sort
}
entry_value() {
  wine_run reg query "$kKey\\Gemvalo" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { print $3 }'
}
# The exit status of a Windows program, which may fail.
status_of() { local status=0; wine_run "$@" >>"$work/refused.log" 2>&1 || status=$?; echo "$status"; }
# The installed uninstaller as the setup runs it: in place, returning its own exit status.
uninstall_in_place() { status_of "$installed/$kUninstaller" /S "_?=$(winepath -w "$installed")"; }

# While Gemvalo runs, neither the setup nor the uninstaller touches anything.
before=$(state)
wine_run "$installed/gemvalo.exe" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)
wait_for 300 found || fail "the window did not appear before the upgrade"
locate
[ "$(status_of "$newer" /S)" = 3 ] || fail "the setup did not exit with 3 while Gemvalo runs"
[ "$(uninstall_in_place)" = 3 ] || fail "the uninstaller did not exit with 3 while Gemvalo runs"
[ "$(state)" = "$before" ] || fail "the refused setup or uninstaller changed: $(diff <(echo "$before") <(state))"
close_window " before the upgrade"
echo "Gemvalo running: the setup and the uninstaller exit with 3 and change nothing"

# Gemvalo started while the setup's pages are shown: the setup asks again right before it
# replaces any file, and Cancel there ends it with 3, nothing changed.
setup_windows() { xdotool search --onlyvisible --name ' 安装$' 2>/dev/null || true; }
setup_page() { page=$(setup_windows | head -1) && [ -n "$page" ]; }
asks_again() {
  message=$(setup_windows | grep -vx "$page" | head -1) && [ -n "$message" ]
}
wine_run "$newer" >"$work/paged-setup.log" 2>&1 &
setup_pid=$!
desktop_pids+=($setup_pid)
wait_for 300 setup_page || fail "the setup's first page did not appear"
wine_run "$installed/gemvalo.exe" >"$work/program.log" 2>&1 &
program_pid=$!
desktop_pids+=($program_pid)
wait_for 300 found || fail "the window did not appear while the setup's pages show"
locate
# Welcome, folder, components: each page's default button, at the same place on every page,
# the last one installs.
eval "$(xdotool getwindowgeometry --shell "$page")"
for _ in 1 2 3; do
  xdotool windowraise "$page" sleep 0.3 mousemove --window "$page" $((WIDTH - 158)) $((HEIGHT - 28)) \
    sleep 0.3 click 1 sleep 1.5
done
wait_for 150 asks_again || {
  import -window root "$shots/windows-setup-pages.png"
  fail "the setup did not ask again before replacing the files; windows shown: $(xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do printf '%s; ' "$(xdotool getwindowname "$w")"; done)"
}
import -window "$message" "$shots/windows-setup-running.png"
xdotool windowactivate --sync "$message" 2>/dev/null || xdotool windowfocus --sync "$message"
xdotool key Escape
status=0
wait "$setup_pid" || status=$?
[ "$status" = 3 ] || fail "the setup cancelled at its second check exited with $status, not 3"
[ "$(state)" = "$before" ] || fail "the setup cancelled at its second check changed: $(diff <(echo "$before") <(state))"
close_window " while the setup's pages showed"
echo "Gemvalo started while the pages showed: the setup asks again before any file, Cancel exits with 3"

# The shortcut declined, as an earlier version's setup leaves it: no value in the entry.
rm "$desktop_dir/$kShortcut"
wine_run reg delete "$kKey\\Gemvalo" /v DesktopShortcut /f >/dev/null 2>&1

# A file of the installed version in use: its uninstaller removes what it can, keeps its entry
# and itself, and fails; the setup stops. Once the file is free, the setup runs again and finishes.
mkfifo "$work/hold"
wine_run "$(dirname "$built")/hold-file.exe" "$(winepath -w "$installed/licenses/SOURCES.txt")" \
  <"$work/hold" >"$work/hold.log" 2>&1 &
holder=$!
desktop_pids+=($holder)
exec {hold}>"$work/hold"
wait_for 100 grep -q '^holding' "$work/hold.log" || fail "hold-file did not open the file"
# Without the pipe's writing end: a Wine process started now (the prefix's server among them) would
# keep it open, and hold-file would wait for an end of its input that never comes.
failed=$(status_of "$newer" /S {hold}>&-)
exec {hold}>&-
wait_for 100 desktop_gone "$holder" || fail "hold-file did not end with its input"
wineserver -w
[ "$failed" = 5 ] || fail "the setup exited with $failed, not 5, when the uninstaller failed"
[ "$(entry_value DisplayVersion)" = "$version" ] || fail "the failed upgrade changed the entry's version"
[ -f "$installed/$kUninstaller" ] || fail "the failed upgrade left no uninstaller for the next try"
silently "$newer"
echo "a file in use: the upgrade stops with 5; the next run finishes it"

[ "$(entry_value DisplayVersion)" = "$newer_version" ] || fail "the entry names $(entry_value DisplayVersion), not $newer_version"
[ "$(entries)" = 1 ] || fail "after the upgrade: $(entries) uninstall entries, not 1"
for file in gemvalo.exe gemvalo-call.exe platforms/qwindows.dll licenses/SOURCES.txt; do
  [ -f "$installed/$file" ] || fail "the upgrade did not install $file"
done
[ ! -e "$installed/$kDropped" ] || fail "$kDropped, which the newer version does not ship, is left"
[ ! -e "$desktop_dir/$kShortcut" ] || fail "the upgrade brought back the declined desktop shortcut"
[ "$(entry_value DesktopShortcut)" = 0x0 ] || fail "the entry does not say the shortcut was declined"
[ -f "$start_menu/$kShortcut" ] || fail "no Start-menu shortcut after the upgrade"
# The same version again, from the entry this version wrote.
silently "$newer"
[ ! -e "$desktop_dir/$kShortcut" ] || fail "a reinstall brought back the declined desktop shortcut"
echo "upgraded to $newer_version: $kDropped removed, the desktop shortcut still declined"

# An older setup does not replace the newer installation.
before=$(state)
[ "$(status_of "$setup" /S)" = 4 ] || fail "the older setup did not exit with 4"
[ "$(state)" = "$before" ] || fail "the refused older setup changed: $(diff <(echo "$before") <(state))"
echo "downgrade refused with 4, nothing changed"

# The newer installation's folder deleted by hand: its entry alone refuses nothing, and the older
# setup installs with an entry of its own.
mv "$installed" "$work/deleted-by-hand"
silently "$setup"
[ -f "$installed/gemvalo.exe" ] || fail "the older setup refused an entry whose folder is gone"
[ "$(entry_value DisplayVersion)" = "$version" ] && [ "$(entries)" = 1 ] ||
  fail "after a folder deleted by hand: $(entries) entries, version $(entry_value DisplayVersion)"
echo "an entry whose folder was deleted by hand: the older setup installs"

silently "$installed/$kUninstaller"
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -5)"
[ ! -e "$start_menu/$kShortcut" ] && [ ! -e "$desktop_dir/$kShortcut" ] || fail "a shortcut is left"
[ "$(entries)" = 0 ] || fail "the uninstall entry is left"
echo "uninstalled: nothing left"
echo "PASS"
