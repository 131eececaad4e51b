#!/usr/bin/env bash
# Signing and its check, on copies of a built program with a throw-away certificate: a signed
# program verifies against its authority; a wrong password leaves the file as it was, leaves no
# copy behind and shows no password; the check fails on an unsigned DLL in a subfolder or a zip,
# on another authority's signature and on a file changed after signing.
#
# usage: signing.sh PROGRAM
set -euo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts/windows" && pwd)"
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bash "$scripts/test-certificate.sh" "$work/cert"
bash "$scripts/test-certificate.sh" "$work/other"
[ "$(stat -c %a "$work/cert/password")" = 600 ] || fail "the password file is readable by others"
export GEMVALO_SIGN_PKCS12="$work/cert/signer.p12" GEMVALO_SIGN_PASSWORD_FILE="$work/cert/password"

tree="$work/tree"
mkdir -p "$tree/styles"
cp "$program" "$tree/program.exe"
cp "$program" "$tree/styles/plugin.dll"
bash "$scripts/sign.sh" "$tree/program.exe" "$tree/styles/plugin.dll"
[ -z "$(find "$tree" -name '*.signed')" ] || fail "signing left a copy behind"
bash "$scripts/verify-signatures.sh" "$work/cert/ca.pem" "$tree" >/dev/null || fail "a signed tree does not verify"

# A wrong password: nothing changes, and neither password is shown.
cp "$program" "$work/unsigned.exe"
echo "not-the-password" >"$work/wrong"
if GEMVALO_SIGN_PASSWORD_FILE="$work/wrong" bash "$scripts/sign.sh" "$work/unsigned.exe" >"$work/said" 2>&1; then
  fail "signing with a wrong password succeeded"
fi
cmp -s "$program" "$work/unsigned.exe" || fail "a failed signing changed the file"
[ ! -e "$work/unsigned.exe.signed" ] || fail "a failed signing left its copy"
grep -q "unsigned.exe was not signed" "$work/said" || fail "the failure does not name the file: $(cat "$work/said")"
! grep -qF -e "not-the-password" -e "$(cat "$work/cert/password")" "$work/said" || fail "a password was shown"

# Each must fail the check, naming what is wrong.
rejected() {
  local case=$1 expected=$2
  shift 2
  if bash "$scripts/verify-signatures.sh" "$@" >"$work/said" 2>&1; then
    fail "$case: verified"
  fi
  grep -qF "$expected" "$work/said" || fail "$case: the check said $(cat "$work/said")"
}
cp -r "$tree" "$work/with-unsigned"
cp "$program" "$work/with-unsigned/styles/unsigned.dll"
rejected "an unsigned DLL" "styles/unsigned.dll: " "$work/cert/ca.pem" "$work/with-unsigned"
# Zips, named from where the check runs, are unpacked and checked file by file.
(cd "$work/with-unsigned" && cmake -E tar cf ../with-unsigned.zip --format=zip .)
(cd "$tree" && cmake -E tar cf ../signed.zip --format=zip .)
(cd "$work" && bash "$scripts/verify-signatures.sh" cert/ca.pem signed.zip >/dev/null) || fail "a signed zip does not verify"
(cd "$work" && rejected "an unsigned DLL in a zip" "styles/unsigned.dll: " cert/ca.pem with-unsigned.zip)
rejected "another authority" "1 of 1 files" "$work/other/ca.pem" "$tree/program.exe"
cp "$tree/program.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
rejected "changed after signing" "changed.exe: " "$work/cert/ca.pem" "$work/changed.exe"
mkdir "$work/empty"
rejected "nothing to check" "no program or DLL" "$work/cert/ca.pem" "$work/empty"
echo "PASS"
