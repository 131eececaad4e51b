#!/usr/bin/env bash
# The Windows libraries' build on two small recipes of its own: one that fails in the middle fails
# the build, naming itself and its log, and leaves no stage; one that succeeds is built once and
# then reused. A helper's code shapes the stages of the recipes that reach it; its comments, and
# the code of helpers a recipe does not reach, shape nothing.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tree="$work/tree"
mkdir -p "$tree/scripts/windows" "$tree/cmake" "$work/recipes"
cp "$src"/scripts/windows/{build-deps.sh,recipe.sh,recipe-helpers.sh} "$tree/scripts/windows/"
cp "$src/cmake/windows-x64-mingw.cmake" "$tree/cmake/"
helpers="$tree/scripts/windows/recipe-helpers.sh"
cat >>"$helpers" <<'EOF'
# Writes the good recipe's header.
write_header() { echo "int one();" >"$1/include/one.h"; }
EOF
cat >"$work/recipes/good.sh" <<'EOF'
recipe_build() {
  mkdir -p "$2/include"
  write_header "$2"
}
EOF
cat >"$work/recipes/bad.sh" <<'EOF'
recipe_build() {
  mkdir -p "$2/include"
  echo half >"$2/include/half.h"
  false
  touch "$1/went-on"
}
EOF

export GEMVALO_CACHE="$work/cache" GEMVALO_RECIPES="$work/recipes"
build() { bash "$tree/scripts/windows/build-deps.sh" "$@" 2>"$work/err"; }
stages="$work/cache/windows/stages"

# The failing recipe fails the build, whatever its last command does.
if build >"$work/out"; then fail "a failing recipe let the build succeed"; fi
grep -q "bad: the recipe $work/recipes/bad.sh failed; its log is .*/logs/bad-.*\.log" "$work/err" ||
  fail "the failure does not name the recipe and its log: $(cat "$work/err")"
log="$(sed -n 's/.*its log is \(.*\)$/\1/p' "$work/err")"
grep -q '^+ false$' "$log" || fail "the log does not show the failing command"
[ ! -e "$work/cache/windows/work/bad/went-on" ] || fail "the recipe went on after its failing command"
[ -z "$(ls "$stages" | grep '^bad-' || true)" ] || fail "the failed recipe left a stage: $(ls "$stages")"
ls "$work/cache/windows" | grep -q '^prefix-' && fail "a prefix was joined although a recipe failed"

# The good recipe is built once, then found in the cache.
build --only good
stage="$(ls -d "$stages"/good-*[^e])"
[ -f "$stage.done" ] && [ -f "$stage/include/one.h" ] || fail "the good recipe left no finished stage"
build --only good
grep -q "good: cached in $stage" "$work/err" || fail "the good recipe was built again: $(cat "$work/err")"

# A changed comment in the helpers, or a helper the recipe does not reach, rebuilds nothing.
sed -i 's/^# Writes the good recipe.s header\./# Writes the header of the good recipe./' "$helpers"
echo 'unused_helper() { echo never; }' >>"$helpers"
build --only good
grep -q "good: cached in $stage" "$work/err" || fail "a comment or an unreached helper rebuilt the stage"
# A changed helper that the recipe reaches builds it again, into a stage of its own.
sed -i 's/int one();/int one(int);/' "$helpers"
build --only good
grep -q "good: building into" "$work/err" || fail "a changed helper did not rebuild its recipe"
[ "$(ls -d "$stages"/good-*[^e] | wc -l)" = 2 ] || fail "the rebuilt stage did not get a key of its own"

# Once the bad recipe is mended, both join one prefix, printed last.
sed -i '/^  false$/d' "$work/recipes/bad.sh"
prefix="$(build | tail -n 1)"
[ -f "$prefix/include/half.h" ] && grep -q 'int one(int);' "$prefix/include/one.h" ||
  fail "the prefix $prefix does not hold both recipes' files"
echo "PASS"
