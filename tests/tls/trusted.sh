#!/usr/bin/env bash
# Runs a command in a mount namespace of its own in which the system trusts the test authority
# and gemvalo.test and other.gemvalo.test are 127.0.0.1: a copy of the system's CA bundle with the
# authority added is bind-mounted over the bundle, and a hosts file over /etc/hosts. Nothing
# outside the namespace changes, and both go with it.
#
#   trusted.sh CA.pem COMMAND [ARG...]
#
# Needs root (or a user namespace that may mount); fails, rather than running the command
# untrusted, when the namespace cannot be made.
set -euo pipefail
bundle=/etc/ssl/certs/ca-certificates.crt
if [ "${GEMVALO_TRUSTED_NAMESPACE:-}" != 1 ]; then
  GEMVALO_TRUSTED_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi
ca=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$bundle" "$ca" >"$work/bundle.crt"
{
  cat /etc/hosts
  echo "127.0.0.1 gemvalo.test other.gemvalo.test"
} >"$work/hosts"
mount --bind "$work/bundle.crt" "$bundle"
mount --bind "$work/hosts" /etc/hosts
"$@"
