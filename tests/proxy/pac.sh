# shellcheck shell=bash
# A proxy setup script (PAC file) served on 127.0.0.1, for the tests that point Windows' Internet
# settings at one (scripts/windows/wine-proxy-settings.sh script URL). Python's static file
# server serves it from a temporary folder and logs every request.
#
# Sourced by a test:
#   source tests/proxy/pac.sh
#   pac_serve HOST PROXY
#       Serves a script that sends HOST (e.g. gemvalo.test) through PROXY (host:port) and every
#       other host direct. Returns once it is served, with PAC_URL, PAC_LOG (the server's
#       request log) and PAC_PID set. Call it in the test's own shell, not in $(...).
#   pac_stop
#       Stops the server by its process id and removes its folder. Put it in the EXIT trap.

pac_pid=""
pac_dir=""

pac_fail() {
  echo "pac.sh: $*" >&2
  return 1
}

pac_serve() {
  [ $# -eq 2 ] || pac_fail "usage: pac_serve HOST PROXY" || return
  command -v python3 >/dev/null || pac_fail "missing tool: python3 (scripts/install-deps.sh)" || return
  pac_dir=$(mktemp -d "${TMPDIR:-/tmp}/gemvalo-pac.XXXXXX")
  cat >"$pac_dir/proxy.pac" <<EOF
function FindProxyForURL(url, host) {
  if (host == "$1") return "PROXY $2";
  return "DIRECT";
}
EOF
  # Made here: the server's shell may open it only after the first look below.
  : >"$pac_dir/server.out"
  python3 -u -m http.server --bind 127.0.0.1 --directory "$pac_dir" 0 \
    </dev/null >"$pac_dir/server.out" 2>"$pac_dir/requests.log" &
  pac_pid=$!
  local i port=""
  for ((i = 0; i < 200; i++)); do
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$pac_dir/server.out")
    [ -z "$port" ] || break
    kill -0 "$pac_pid" 2>/dev/null ||
      pac_fail "the server ended: $(cat "$pac_dir/requests.log")" || return
    sleep 0.05
  done
  [ -n "$port" ] || pac_fail "the server did not listen within 10 s" || return
  PAC_URL=http://127.0.0.1:$port/proxy.pac PAC_LOG=$pac_dir/requests.log PAC_PID=$pac_pid
  export PAC_URL PAC_LOG PAC_PID
}

pac_stop() {
  if [ -n "$pac_pid" ]; then
    kill "$pac_pid" 2>/dev/null || true
    wait "$pac_pid" 2>/dev/null || true
    pac_pid=""
  fi
  [ -z "$pac_dir" ] || rm -rf "$pac_dir"
  pac_dir=""
}
