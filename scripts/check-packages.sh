#!/usr/bin/env bash
# Checks the Debian packages of `make package` as a maintainer and a user would: lintian finds
# no error or warning in them and the window's AppStream metadata holds with what its package
# carries; then it installs gemvalo and gemvalo-server with apt-get, validates the installed
# desktop entry, AppStream metadata and systemd unit, reads a manual page, runs the installed
# service under a user of its own in a temporary folder, asks it for the maximum weight with the
# installed gemvalo-call, imports a price sheet into it as root and asks it for the new price,
# serves HTTPS with a key only the group ssl-cert reads, purges both and checks that nothing of theirs is left. Whatever happens, its server is stopped
# and both packages are purged.
# Usage: scripts/check-packages.sh [BUILD_DIR]   (root, or a user with sudo)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source "$build/generated/settings.sh"

fail() {
  echo "check-packages: $*" >&2
  exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "installing packages needs root: run this as root or install sudo"
  sudo=(sudo)
fi

packages=(gemvalo gemvalo-server)
metainfo=usr/share/metainfo/example.gemvalo.calculator.metainfo.xml
debs=()
for p in "${packages[@]}"; do
  shopt -s nullglob
  found=("$build/${p}"_*.deb)
  shopt -u nullglob
  [ ${#found[@]} -eq 1 ] || fail "expected one $build/${p}_*.deb, found ${#found[@]}: run make package first"
  debs+=("${found[0]}")
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q " installed$"; }
known() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -qv "not-installed$"; }
for p in "${packages[@]}"; do
  # Another installation of ours on this machine is not this script's to purge.
  if known "$p"; then
    fail "$p is already on this machine ($(dpkg-query -W -f='${Status}' "$p")); purge it first"
  fi
done

work=$(mktemp -d)

# Sets port to where the server of $server_pid listens, as it says in $work/NAME.out, or fails
# with MESSAGE and what it wrote to $work/NAME.err. $1: NAME, $2: MESSAGE.
await_listening() {
  port=""
  for _ in $(seq 100); do
    # The server's shell may not have made its output file yet.
    port=$(sed -n 's/^listening \([0-9][0-9]*\)$/\1/p' "$work/$1.out" 2>/dev/null || true)
    [ -n "$port" ] && return
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$1.err" >&2
  fail "$2"
}
server_pid=""
made_private_dir=""
made_state_dir=""
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  for p in "${packages[@]}"; do
    if known "$p"; then
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$p" >/dev/null 2>&1 ||
        echo "check-packages: could not purge $p" >&2
    fi
  done
  if [ -n "$made_state_dir" ]; then
    "${sudo[@]}" rm -rf /var/lib/gemvalo-server /var/lib/private/gemvalo-server
  fi
  if [ -n "$made_private_dir" ]; then
    "${sudo[@]}" rmdir /var/lib/private 2>/dev/null || true
  fi
  "${sudo[@]}" rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Debian's own checker, as a maintainer runs it on the packages.
echo "check-packages: lintian ${debs[*]##*/}"
lintian --fail-on error,warning "${debs[@]}" || fail "lintian finds fault with the packages"

# The metadata with the package's own files around it: its launchable desktop entry among them.
dpkg-deb -x "${debs[0]}" "$work/unpacked"
[ -f "$work/unpacked/$metainfo" ] || fail "${debs[0]##*/} has no /$metainfo"
appstreamcli validate-tree --no-net "$work/unpacked" ||
  fail "the AppStream metadata does not hold with the files of ${debs[0]##*/}"

echo "check-packages: installing ${debs[*]##*/}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${debs[@]}" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get could not install the packages"
}
for p in "${packages[@]}"; do
  installed "$p" || fail "$p is not installed after apt-get install"
done

for f in /usr/bin/gemvalo /usr/bin/gemvalo-call /usr/bin/gemvalo-server \
  /usr/share/applications/gemvalo.desktop /usr/share/icons/hicolor/48x48/apps/gemvalo.png \
  "/$metainfo" /usr/share/man/man1/gemvalo.1.gz /usr/share/man/man1/gemvalo-call.1.gz \
  /usr/share/man/man1/gemvalo-server.1.gz /usr/lib/systemd/system/gemvalo-server.service \
  /etc/default/gemvalo-server; do
  [ -e "$f" ] && continue
  # Slim container images tell dpkg to leave out manual pages.
  if [[ $f == /usr/share/man/* ]] && grep -qs "^path-exclude.*/usr/share/man" /etc/dpkg/dpkg.cfg.d/*; then
    fail "$f is missing after the installation: dpkg on this machine leaves out manual pages (path-exclude in /etc/dpkg/dpkg.cfg.d/)"
  fi
  fail "$f is missing after the installation"
done
desktop-file-validate /usr/share/applications/gemvalo.desktop ||
  fail "the installed desktop entry does not validate"
appstreamcli validate --no-net "/$metainfo" || fail "the installed AppStream metadata does not validate"
# The manual page as a user reads it.
MANWIDTH=80 man -P cat gemvalo-call >"$work/man.txt" 2>&1 || {
  cat "$work/man.txt" >&2
  fail "man gemvalo-call shows no page"
}
grep -q "^ *gemvalo-call - call one operation of the Gemvalo price service" "$work/man.txt" ||
  fail "man gemvalo-call shows another page: $(head -5 "$work/man.txt")"
systemd-analyze verify /usr/lib/systemd/system/gemvalo-server.service ||
  fail "systemd finds fault with the installed unit"
# The maintainer script enables the unit whether or not systemd runs.
[ -L /etc/systemd/system/multi-user.target.wants/gemvalo-server.service ] ||
  fail "the unit gemvalo-server.service was not enabled"

# The installed service as the unit runs it: under a user of its own (DynamicUser=yes would
# make one; systemd does not run here), with its database in a folder only that user may use,
# on a free port of the loopback address.
service_uid=""
for candidate in $(seq 61184 61284); do
  if ! getent passwd "$candidate" >/dev/null && ! getent group "$candidate" >/dev/null; then
    service_uid=$candidate
    break
  fi
done
[ -n "$service_uid" ] || fail "no free user id between 61184 and 61284 for the service"
chmod 0711 "$work"
state="$work/state"
mkdir -m 0700 "$state"
"${sudo[@]}" chown "$service_uid:$service_uid" "$state"
db="$state/gemvalo-server.db"
"${sudo[@]}" setpriv --reuid="$service_uid" --regid="$service_uid" --clear-groups \
  /usr/bin/gemvalo-server --port 0 --db "$db" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
await_listening server "the installed gemvalo-server did not say it was listening"

url="http://127.0.0.1:$port/WebServices/GemvaloService.asmx?WSDL"
call() { no_proxy=127.0.0.1 /usr/bin/gemvalo-call "$url" "$GEMVALO_SERVICE_NAMESPACE" "$@"; }
answer=$(call getMaxWeight) || fail "the installed gemvalo-call could not ask the installed server"
[[ $answer =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "getMaxWeight answered '$answer', not a weight"
echo "check-packages: the installed service answers getMaxWeight with $answer"

# The maker's weekly routine as root (sudo), beside the running service: export, edit a price
# (colour D, clarity IF, 0.01-0.03 ct: row 2, column B), import.
"${sudo[@]}" /usr/bin/gemvalo-server prices export --db "$db" >"$work/prices.csv" ||
  fail "gemvalo-server prices export failed"
sed -i '2s/^D,[0-9.]*,/D,1500,/' "$work/prices.csv"
"${sudo[@]}" /usr/bin/gemvalo-server prices import --db "$db" "$work/prices.csv" >"$work/import.out" ||
  fail "gemvalo-server prices import failed"
# 1500 dollars a carat x 0.02 ct x cut VG 1.00 x 7.10 yuan
answer=""
for _ in $(seq 30); do
  answer=$(call getMarketDiamondPrice D IF VG 0.02) ||
    fail "the service stopped answering after the import"
  [ "$answer" = 213 ] && break
  sleep 0.1
done
[ "$answer" = 213 ] || fail "after the import the service answers $answer yuan, not 213"
left=$("${sudo[@]}" find "$state" ! -user "$service_uid" -printf '%p (%u)\n')
[ -z "$left" ] || fail "the import left files the service's user cannot use: $left"
backup=$(sed -n 's/^the previous prices are in //p' "$work/import.out")
[ "$("${sudo[@]}" stat -c %a "$backup")" = 600 ] || fail "the previous prices $backup are not the owner's alone"
echo "check-packages: root imported a price sheet; the service's user serves it and owns every file"

kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" -eq 0 ] || fail "the installed gemvalo-server ended with status $status on SIGTERM"

# HTTPS as the unit serves it: a key kept as Debian keeps them (group ssl-cert, mode 640, in a
# folder only that group may enter), read by the service's user as a member of ssl-cert only.
tls="$work/tls"
mkdir -m 0710 "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -days 1 \
  -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null || fail "openssl could not make a test certificate"
chmod 0644 "$tls/cert.pem"
chmod 0640 "$tls/key.pem"
"${sudo[@]}" chown -R root:ssl-cert "$tls"
"${sudo[@]}" setpriv --reuid="$service_uid" --regid="$service_uid" --groups=ssl-cert \
  /usr/bin/gemvalo-server --port 0 --db "$db" --tls-cert "$tls/cert.pem" --tls-key "$tls/key.pem" \
  >"$work/tls.out" 2>"$work/tls.err" &
server_pid=$!
await_listening tls "the installed gemvalo-server did not serve HTTPS with a key of the group ssl-cert"
status=$(no_proxy=127.0.0.1 curl -s -o /dev/null -w '%{http_code}' --cacert "$tls/cert.pem" \
  "https://127.0.0.1:$port/") || true
[ "$status" = 200 ] || fail "the installed service answered its home page over HTTPS with '$status'"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" -eq 0 ] || fail "the installed gemvalo-server over HTTPS ended with status $status on SIGTERM"
echo "check-packages: the installed service serves HTTPS with a key readable by the group ssl-cert"

# Where systemd does not run, lay out the state directory as StateDirectory= with
# DynamicUser=yes would have, so that purge is seen to remove it.
if [ ! -d /run/systemd/system ] && [ ! -e /var/lib/gemvalo-server ]; then
  [ -d /var/lib/private ] || made_private_dir=yes
  made_state_dir=yes
  "${sudo[@]}" mkdir -p -m 0700 /var/lib/private
  "${sudo[@]}" mkdir -p /var/lib/private/gemvalo-server
  "${sudo[@]}" cp "$db" /var/lib/private/gemvalo-server/
  "${sudo[@]}" ln -s private/gemvalo-server /var/lib/gemvalo-server
fi

dpkg -L "${packages[@]}" | sort -u >"$work/files"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" \
  >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get could not purge the packages"
}

left=()
for p in "${packages[@]}"; do
  known "$p" && left+=("package $p ($(dpkg-query -W -f='${Status}' "$p"))")
done
while IFS= read -r f; do
  # Directories such as /usr/bin stay for the other packages that own them.
  if [ -e "$f" ] || [ -L "$f" ]; then
    [ -d "$f" ] && [ ! -L "$f" ] || left+=("$f")
  fi
done <"$work/files"
for f in /etc/default/gemvalo-server /var/lib/gemvalo-server /var/lib/private/gemvalo-server \
  /etc/systemd/system/multi-user.target.wants/gemvalo-server.service \
  /etc/systemd/system/gemvalo-server.service \
  /var/lib/systemd/deb-systemd-helper-enabled/gemvalo-server.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/gemvalo-server.service \
  /var/lib/systemd/deb-systemd-helper-masked/gemvalo-server.service; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done
if [ ${#left[@]} -ne 0 ]; then
  printf '  %s\n' "${left[@]}" >&2
  fail "purging left the above behind"
fi
echo "check-packages: both packages installed, answered and purged cleanly"
