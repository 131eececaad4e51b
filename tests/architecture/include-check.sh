#!/usr/bin/env bash
# The include check on a small tree of two parts: "rules" links Qt Core only, "window" links Qt
# Widgets and rules. Each bad include added to rules fails the check with a line naming it; all of
# them at once are each named; the tree without them passes. A file for one system only is checked
# by that system's build alone.
# Usage: include-check.sh CMAKE CHECK_SCRIPT FIXTURE_DIR
set -uo pipefail
cmake=$1
check=$2
fixture=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# name | include added to rules/Rules.cpp | the line that names it
cases=(
  'unlinked part|#include "window/Window.h"|rules/Rules.cpp: includes "window/Window.h" of window, but rules links none of its targets (window_lib)'
  'unlinked part in angle brackets|#include <window/Window.h>|rules/Rules.cpp: includes <window/Window.h> of window, but rules links none of its targets (window_lib)'
  'widgets header by class|#include <QWidget>|rules/Rules.cpp: includes <QWidget> of Qt6::Widgets, which rules does not link'
  'widgets header by module|#include <QtWidgets/QWidget>|rules/Rules.cpp: includes <QtWidgets/QWidget> of Qt6::Widgets, which rules does not link'
  'no part'"'"'s file|#include "Rules.h"|rules/Rules.cpp: includes "Rules.h", which is the file of no part'
  'missing file of a part|#include "window/Gone.h"|rules/Rules.cpp: includes "window/Gone.h", which does not exist'
)

# Runs the check, for Linux or with WINDOWS=ON for Windows, on a copy of the fixture with LINES
# added to FILE (rules/Rules.cpp by default); its status in $status, its output in $work/out.
run_check() {
  rm -rf "$work/tree"
  cp -r "$fixture" "$work/tree"
  printf '%s' "$1" >>"$work/tree/${2:-rules/Rules.cpp}"
  "$cmake" -DARROWS="$work/tree/arrows.txt" -DSOURCE_DIR="$work/tree" \
    -DQT_INCLUDE_DIRS="$work/tree/qt" -DWINDOWS="${WINDOWS:-OFF}" -P "$check" >"$work/out" 2>&1
  status=$?
}

run_check ""
[ "$status" -eq 0 ] || fail "the fixture without bad includes: the check failed: $(cat "$work/out")"

all_includes=""
for entry in "${cases[@]}"; do
  IFS='|' read -r name include expected <<<"$entry"
  all_includes+="$include"$'\n'
  run_check "$include"$'\n'
  if [ "$status" -eq 0 ]; then
    fail "$name: the check passed $include"
  elif ! grep -qF -- "$expected" "$work/out"; then
    fail "$name: no line '$expected' in: $(cat "$work/out")"
  fi
done

run_check "$all_includes"
[ "$status" -ne 0 ] || fail "all bad includes together: the check passed"
for entry in "${cases[@]}"; do
  IFS='|' read -r name include expected <<<"$entry"
  grep -qF -- "$expected" "$work/out" || fail "all together: '$name' not named in: $(cat "$work/out")"
done
count=$(grep -c '^ *rules/Rules.cpp: includes ' "$work/out")
[ "$count" -eq "${#cases[@]}" ] || fail "all together: $count lines for ${#cases[@]} bad includes"

windows_only='#include <QWidget>'$'\n'
run_check "$windows_only" rules/RulesWindows.cpp
[ "$status" -eq 0 ] || fail "a Windows file, checked for Linux: $(cat "$work/out")"
WINDOWS=ON run_check "$windows_only" rules/RulesWindows.cpp
grep -qF 'rules/RulesWindows.cpp: includes <QWidget> of Qt6::Widgets' "$work/out" ||
  fail "a Windows file, checked for Windows: its include not named in: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
echo "ok: ${#cases[@]} bad includes each named; the fixture without them passes"
