#!/usr/bin/env bash
# Checks that every Windows program and DLL given carries a signature that verifies against the
# authority CA: each .exe and .dll of a folder, each of a zip (unpacked), or a file itself (the
# setup). Fails naming every file that is unsigned or does not verify, and when nothing was
# there to check.
#
# usage: verify-signatures.sh CA.pem FILE_OR_FOLDER_OR_ZIP...
set -euo pipefail

ca=${1:?usage: verify-signatures.sh CA.pem FILE_OR_FOLDER_OR_ZIP...}
shift
[ $# -gt 0 ] || { echo "verify-signatures: nothing to check" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "verify-signatures: missing tool: osslsigncode" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    mapfile -t -O ${#files[@]} files < <(find "$arg" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
  elif [[ $arg = *.zip ]]; then
    unpacked="$work/zip${#files[@]}"
    mkdir "$unpacked"
    zip=$(realpath "$arg")
    (cd "$unpacked" && cmake -E tar xf "$zip")
    mapfile -t -O ${#files[@]} files < <(find "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
  elif [ -f "$arg" ]; then
    files+=("$arg")
  else
    echo "verify-signatures: no file or folder $arg" >&2
    exit 1
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "verify-signatures: no program or DLL in $*" >&2; exit 1; }

failed=0
for file in "${files[@]}"; do
  if ! said=$(osslsigncode verify -CAfile "$ca" -in "$file" 2>&1); then
    echo "verify-signatures: ${file#"$work"/}: $(grep -iE 'error|fail|no signature' <<<"$said" | head -3 | tr '\n' ' ')" >&2
    failed=$((failed + 1))
  fi
done
[ $failed = 0 ] || { echo "verify-signatures: $failed of ${#files[@]} files are unsigned or do not verify" >&2; exit 1; }
echo "verify-signatures: ${#files[@]} signatures verified"
