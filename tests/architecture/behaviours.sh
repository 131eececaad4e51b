#!/usr/bin/env bash
# Every file that ARCHITECTURE.md's tables name (a path in backquotes, * for any letters) and
# every file it links exists, so the map keeps up with moves and renames.
# Usage: behaviours.sh SOURCE_DIR
set -uo pipefail
root=$1
page=$root/ARCHITECTURE.md
failures=0
named=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

while IFS= read -r path; do
  named=$((named + 1))
  compgen -G "$root/$path" >/dev/null || fail "ARCHITECTURE.md's tables name $path, which does not exist"
done < <(grep '^|' "$page" | grep -o '`[^` ]*/[^` ]*`' | tr -d '`' | sort -u)
[ "$named" -gt 0 ] || fail "no file path found in ARCHITECTURE.md's tables"

while IFS= read -r link; do
  [ -e "$root/${link%%#*}" ] || fail "ARCHITECTURE.md links $link, which does not exist"
done < <(grep -o '](\([^)#:]*\))' "$page" | sed 's/^](//; s/)$//' | sort -u)

[ "$failures" -eq 0 ] || exit 1
echo "ok: the $named paths of ARCHITECTURE.md's tables and the files it links exist"
