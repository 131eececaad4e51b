#!/usr/bin/env bash
# Debian's squid as the shop's proxy in the tests, with a configuration and logs of its own in a
# temporary folder: it listens on 127.0.0.1 only, caches nothing, resolves names from its own
# hosts file alone (SQUID_HOST, gemvalo.test, is 127.0.0.1 through the proxy and nowhere else) and forwards
# only to 127.0.0.1 on the ports it is given, so that nothing it does leaves this machine.
#
# Sourced by a test:
#   source tests/proxy/squid.sh
#   squid_start [--user NAME:PASSWORD] [--negotiate] [--ntlm] [--close] PORT...
#       Starts squid forwarding to 127.0.0.1 on the PORTs; with --user it asks for Basic
#       authentication and knows that one user. --negotiate offers Negotiate before Basic, as a
#       shop's proxy in a Windows domain does; without a keytab it never succeeds. --ntlm offers
#       NTLM before Basic and takes any NTLM user (ntlm_fake_auth). --close closes each
#       client connection after its answer, as small and HTTP/1.0 proxies do. Returns once squid
#       accepts connections, with SQUID_PORT (where it listens), SQUID_ACCESS_LOG,
#       SQUID_CACHE_LOG and SQUID_PID set.
#       Call it in the test's own shell, not in $(...): squid_stop waits for its children.
#   squid_stop
#       Stops every squid that squid_start started in this shell, by its process id, all at
#       once (squid takes a second to end), and removes their folders. Put it in the EXIT trap.
# Run by itself, for a person trying the program behind a proxy:
#   bash tests/proxy/squid.sh [--user NAME:PASSWORD] [--negotiate] [--ntlm] [--close] PORT...
#       prints "port N" and "access-log PATH", and serves until interrupted.
#
# squid cannot bind to port 0 and tell which port it got: a port that nothing listens on is
# picked below the ephemeral range, and another one if squid could not bind it after all.

SQUID_HOST=gemvalo.test
# Debian puts squid in /usr/sbin, which is not on a user's PATH.
squid_program=$(command -v squid || echo /usr/sbin/squid)
squid_pids=()
squid_dirs=()

squid_fail() {
  echo "squid.sh: $*" >&2
  return 1
}

# A port between 20000 and 32767 that nothing on 127.0.0.1 listens on now.
squid_free_port() {
  local port tries
  for ((tries = 0; tries < 50; tries++)); do
    port=$((20000 + RANDOM % 12768))
    if [ -z "$(ss -Hltn "sport = :$port")" ]; then
      echo "$port"
      return 0
    fi
  done
  squid_fail "no free port found between 20000 and 32767"
}

# Writes squid's configuration for the folder $1, the listening port $2, the user $3 (NAME:PASSWORD
# or empty), the space-separated options $4 (negotiate, ntlm, close) and the forwarded ports
# from $5 on.
squid_write_config() {
  local dir=$1 port=$2 user=$3 options=" $4 "
  shift 4
  {
    echo "http_port 127.0.0.1:$port"
    echo "pid_filename none"
    echo "hosts_file $dir/hosts"
    # Any name that is not in the hosts file is asked of a name server on this machine: none.
    echo "dns_nameservers 127.0.0.1"
    echo "udp_outgoing_address 127.0.0.1"
    echo "tcp_outgoing_address 127.0.0.1"
    echo "shutdown_lifetime 0 seconds"
    echo "access_log stdio:$dir/access.log squid"
    echo "cache_log $dir/cache.log"
    echo "coredump_dir $dir"
    echo "cache deny all"
    echo "cache_mem 0 MB"
    echo "digest_generation off"
    echo "pinger_enable off"
    echo "netdb_filename none"
    echo "visible_hostname gemvalo-test-proxy"
    [ "$(id -u)" -ne 0 ] || echo "cache_effective_user proxy"
    echo "acl server dst 127.0.0.1"
    echo "acl server_ports port $*"
    [[ "$options" != *" close "* ]] || echo "client_persistent_connections off"
    # Squid offers the schemes in the order of their auth_param lines.
    if [[ "$options" == *" negotiate "* ]]; then
      echo "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -s GSS_C_NO_NAME"
      echo "auth_param negotiate children 1 startup=1 idle=1"
    fi
    if [[ "$options" == *" ntlm "* ]]; then
      echo "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth"
      echo "auth_param ntlm children 1 startup=1 idle=1"
    fi
    if [ -n "$user" ]; then
      echo "auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwords"
      echo "auth_param basic children 1 startup=1 idle=1"
      echo "auth_param basic realm Gemvalo test proxy"
      echo "acl users proxy_auth REQUIRED"
      echo "http_access allow server server_ports users"
    else
      echo "http_access allow server server_ports"
    fi
    echo "http_access deny all"
  } >"$dir/squid.conf"
}

squid_start() {
  local user="" options="" dir port pid tries i
  while [[ "${1:-}" == --* ]]; do
    case $1 in
      --user)
        user=${2:-}
        shift
        [[ "$user" == *:* ]] || squid_fail "--user takes NAME:PASSWORD, not '$user'" || return
        ;;
      --negotiate | --ntlm | --close) options+=" ${1#--}" ;;
      *) squid_fail "unknown option $1" || return ;;
    esac
    shift
  done
  [ $# -gt 0 ] || squid_fail "usage: squid_start [--user NAME:PASSWORD] [--negotiate] [--ntlm] [--close] PORT..." || return
  [ -x "$squid_program" ] || squid_fail "missing tool: squid (scripts/install-deps.sh)" || return

  dir=$(mktemp -d "${TMPDIR:-/tmp}/gemvalo-squid.XXXXXX")
  squid_dirs+=("$dir")
  echo "127.0.0.1 $SQUID_HOST" >"$dir/hosts"
  if [ -n "$user" ]; then
    echo "${user%%:*}:$(openssl passwd -apr1 "${user#*:}")" >"$dir/passwords" || return
  fi
  # As root squid runs as the proxy user, which writes its logs here.
  [ "$(id -u)" -ne 0 ] || chown -R proxy: "$dir"

  for ((tries = 0; tries < 5; tries++)); do
    port=$(squid_free_port) || return
    squid_write_config "$dir" "$port" "$user" "$options" "$@"
    rm -f "$dir/cache.log"
    # No keytab, whatever the machine has: Negotiate is offered and never succeeds.
    KRB5_KTNAME=FILE:$dir/none.keytab \
      "$squid_program" -N -f "$dir/squid.conf" </dev/null >"$dir/squid.out" 2>&1 &
    pid=$!
    squid_pids+=("$pid")
    for ((i = 0; i < 200; i++)); do
      if grep -qs "Accepting HTTP Socket connections at .* local=127.0.0.1:$port " "$dir/cache.log"; then
        SQUID_PORT=$port SQUID_PID=$pid
        SQUID_ACCESS_LOG=$dir/access.log SQUID_CACHE_LOG=$dir/cache.log
        export SQUID_PORT SQUID_PID SQUID_ACCESS_LOG SQUID_CACHE_LOG
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      squid_fail "squid did not accept connections on 127.0.0.1:$port within 10 s: $(cat "$dir/cache.log" "$dir/squid.out" 2>&1)"
      return
    fi
    wait "$pid" 2>/dev/null
    unset 'squid_pids[-1]'
    # Taken since it was picked: another port.
    grep -q "Unable to open HTTP Socket" "$dir/cache.log" ||
      squid_fail "squid ended: $(cat "$dir/squid.out" "$dir/cache.log" 2>&1)" || return
  done
  squid_fail "squid could not bind any of 5 ports: $(cat "$dir/cache.log")"
}

squid_stop() {
  local pid status=0
  for pid in "${squid_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${squid_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  squid_pids=()
  [ ${#squid_dirs[@]} -eq 0 ] || rm -rf "${squid_dirs[@]}" || status=$?
  squid_dirs=()
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  trap squid_stop EXIT
  trap 'exit 0' INT TERM
  squid_start "$@"
  echo "port $SQUID_PORT"
  echo "access-log $SQUID_ACCESS_LOG"
  wait "$SQUID_PID"
fi
