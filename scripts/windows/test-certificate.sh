#!/usr/bin/env bash
# Makes a throw-away code-signing certificate in DIR, for signing a test build: DIR/ca.pem, an
# authority of its own that nothing else trusts, and DIR/signer.p12, a certificate it issued for
# code signing alone (no revocation address, so verification needs nothing from a network) with
# its key, under a random password in DIR/password. Every file is the caller's alone (mode 600),
# the authority's key is gone once it has signed, and the password is printed nowhere.
#
# usage: test-certificate.sh DIR
set -euo pipefail

dir=${1:?usage: test-certificate.sh DIR}
umask 077
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$dir/ca.pem" -days 2 \
  -subj "/CN=Gemvalo throw-away signing authority" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign" 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
openssl req -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$work/signer.csr" \
  -subj "/CN=Gemvalo test signer" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
printf '%s\n' "basicConstraints=critical,CA:false" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" \
  >"$work/signer.ext"
openssl x509 -req -in "$work/signer.csr" -CA "$dir/ca.pem" -CAkey "$work/ca.key" -days 2 \
  -set_serial "0x$(openssl rand -hex 16)" -extfile "$work/signer.ext" -out "$work/signer.pem" \
  2>"$work/log" || { cat "$work/log" >&2; exit 1; }
openssl rand -base64 32 >"$dir/password"
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -certfile "$dir/ca.pem" \
  -name "Gemvalo test signer" -passout "file:$dir/password" -out "$dir/signer.p12"
