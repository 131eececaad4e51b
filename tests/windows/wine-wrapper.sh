#!/usr/bin/env bash
# The build's Wine wrapper: a program that fails with a word of its own fails as it is, and its
# output passes unchanged; one that Wine cannot start is started once more, and what Wine said is
# told and kept, also when Wine failed before the process had a thread; one that crashed is not
# started again, unless it was Wine's own process that died of a segmentation fault.
# Usage: wine-wrapper.sh GEMVALO_WINE GEMVALO_CALL_EXE
set -uo pipefail
wrapper=$1 call=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$wrapper" "$call" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -ne 0 ] || fail "gemvalo-call without arguments succeeded"
grep -q '^Usage: gemvalo-call' "$work/err" "$work/out" || fail "gemvalo-call's own words are lost: $(cat "$work/err")"
! grep -q 'gemvalo-wine:' "$work/err" || fail "the wrapper spoke of a program that spoke for itself: $(cat "$work/err")"
! grep -q $'\r' "$work/out" || fail "standard output keeps its carriage returns"

missing="$(dirname "$call")/no-such-program.exe"
"$wrapper" "$missing" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -ne 0 ] || fail "a program that cannot start succeeded"
[ "$(grep -c 'Wine could not start .*; starting it once more' "$work/err")" = 1 ] ||
  fail "not started exactly once more: $(cat "$work/err")"
log=$(sed -n 's/.*what Wine said is kept in \(.*\):$/\1/p' "$work/err")
[ -n "$log" ] && grep -q '^wine: ' "$log" || fail "what Wine said is not kept: $(cat "$work/err")"
grep -q '^wine: ' "$work/err" || fail "what Wine said is not told"
rm -f "$log"

# Now and then Wine fails as a process starts, before the process has a thread to name in its
# message; a stand-in for wine fails so once, then hands on to Wine.
mkdir "$work/bin"
cat >"$work/bin/wine" <<STANDIN
#!/bin/sh
if [ "\$1" = "$call" ] && [ ! -e "$work/failed" ]; then
  : >"$work/failed"
  echo 'err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018' >&2
  exit 1
fi
exec "$(command -v wine)" "\$@"
STANDIN
chmod +x "$work/bin/wine"
PATH="$work/bin:$PATH" "$wrapper" "$call" >"$work/out" 2>"$work/err"
[ -e "$work/failed" ] || fail "the stand-in for wine was not used"
[ "$(grep -c 'Wine could not start .*virtual_alloc_first_teb.*; starting it once more' "$work/err")" = 1 ] ||
  fail "a start that failed before its process had a thread was not started once more: $(cat "$work/err")"
grep -q '^Usage: gemvalo-call' "$work/err" "$work/out" || fail "the second start did not run: $(cat "$work/err")"

# A program that ran and crashed is never started again, however Wine words the crash.
rm -f "$work/failed"
cat >"$work/bin/wine" <<STANDIN
#!/bin/sh
if [ "\$1" = "$call" ]; then
  echo started >>"$work/starts"
  echo 'wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234 (thread 0024), starting debugger...' >&2
  exit 5
fi
exec "$(command -v wine)" "\$@"
STANDIN
PATH="$work/bin:$PATH" "$wrapper" "$call" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 5 ] || fail "the crash ended with $status, not the program's 5"
[ "$(wc -l <"$work/starts")" = 1 ] || fail "a program that crashed was started $(wc -l <"$work/starts") times"
grep -q 'Unhandled page fault' "$work/err" || fail "the crash is not told: $(cat "$work/err")"

# Wine's own process killed by a segmentation fault, once: said, and started once more.
rm -f "$work/starts"
cat >"$work/bin/wine" <<STANDIN
#!/bin/sh
if [ "\$1" = "$call" ] && [ ! -e "$work/starts" ]; then
  echo started >>"$work/starts"
  kill -SEGV \$\$
fi
exec "$(command -v wine)" "\$@"
STANDIN
PATH="$work/bin:$PATH" "$wrapper" "$call" >"$work/out" 2>"$work/err"
status=$?
[ "$status" != 139 ] || fail "Wine's segmentation fault ended the run: $(cat "$work/err")"
[ "$(grep -c "Wine's own process died of a segmentation fault" "$work/err")" = 1 ] ||
  fail "Wine's segmentation fault is not told once: $(cat "$work/err")"
grep -q '^Usage: gemvalo-call' "$work/err" "$work/out" || fail "the second start did not run: $(cat "$work/err")"
echo PASS
