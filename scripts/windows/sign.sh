#!/usr/bin/env bash
# Signs Windows programs, DLLs, the uninstaller and the setup in place (Authenticode, SHA-256)
# with the maker's code-signing certificate; the Windows build's packaging and makensis call it.
# Each file is signed into a copy beside it, which then takes its name: a failure leaves the file
# as it was, never half signed. osslsigncode reads the password from its file itself, so it is
# on no command line and in no output.
#
# usage: sign.sh FILE...
# environment:
#   GEMVALO_SIGN_PKCS12         the certificate, its chain and its private key (PKCS#12)
#   GEMVALO_SIGN_PASSWORD_FILE  the file holding the PKCS#12 file's password
#   GEMVALO_SIGN_TIMESTAMP_URL  an RFC 3161 timestamp server, when one is named
set -euo pipefail

fail() {
  echo "sign: $*" >&2
  exit 1
}
[ $# -gt 0 ] || fail "usage: sign.sh FILE..."
pkcs12=${GEMVALO_SIGN_PKCS12:-}
password_file=${GEMVALO_SIGN_PASSWORD_FILE:-}
[ -n "$pkcs12" ] && [ -n "$password_file" ] ||
  fail "GEMVALO_SIGN_PKCS12 and GEMVALO_SIGN_PASSWORD_FILE name the certificate and its password"
[ -r "$pkcs12" ] || fail "cannot read the certificate $pkcs12"
[ -r "$password_file" ] || fail "cannot read the password file $password_file"
command -v osslsigncode >/dev/null || fail "missing tool: osslsigncode (scripts/windows/install-deps.sh)"

options=(-pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -n Gemvalo)
[ -z "${GEMVALO_HOME_URL:-}" ] || options+=(-i "$GEMVALO_HOME_URL")
[ -z "${GEMVALO_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$GEMVALO_SIGN_TIMESTAMP_URL")

copy=""
trap 'rm -f "$copy"' EXIT
for file in "$@"; do
  [ -f "$file" ] || fail "no file $file"
  copy=$file.signed
  rm -f "$copy"
  if ! said=$(osslsigncode sign "${options[@]}" -in "$file" -out "$copy" 2>&1); then
    fail "$file was not signed: $said"
  fi
  chmod --reference="$file" "$copy"
  mv -f "$copy" "$file"
done
