#!/usr/bin/env bash
# The Windows libraries' build on two small recipes of its own: one that fails in the middle fails
# the build, naming itself and its log, and leaves no stage; one that succeeds is built once and
# then reused. A helper's code shapes the stages of the recipes that reach it, and so do the
# recipe's own functions and variables and the compiler flags; comments, and the code of helpers
# a recipe does not reach, shape nothing; a key that cannot be made stops the build. A pinned
# revision gone from the archive gives way to the one it serves, as apt checks it.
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

# The recipe's own functions and variables shape its stage; its comments do not.
cat >>"$work/recipes/good.sh" <<'EOF2'
# The header's name.
header_name() { echo one.h; }
FLAVOUR=plain
EOF2
build --only good
grep -q "good: building into" "$work/err" || fail "a new function of the recipe did not rebuild it"
for change in 's/^# The header.s name\./# The name of the header./' 's/echo one\.h/echo two.h/' \
  's/^FLAVOUR=plain/FLAVOUR=rich/'; do
  sed -i "$change" "$work/recipes/good.sh"
  build --only good
  case "$change" in
    *'# The name'*) grep -q "good: cached in" "$work/err" || fail "a comment in the recipe rebuilt it" ;;
    *) grep -q "good: building into" "$work/err" || fail "the recipe's change $change did not rebuild it" ;;
  esac
done

# A key that cannot be made stops the build before anything is built: here the version of a
# package that shapes every library cannot be read.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF2'
#!/bin/sh
case "$*" in *binutils-mingw-w64-x86-64*) echo "dpkg-query: no packages found" >&2; exit 1 ;; esac
exec /usr/bin/dpkg-query "$@"
EOF2
chmod +x "$work/bin/dpkg-query"
before="$(ls "$stages")"
if PATH="$work/bin:$PATH" build --only good >"$work/out"; then fail "a stage key that cannot be made let the build go on"; fi
grep -q "cannot read the version of binutils-mingw-w64-x86-64" "$work/err" ||
  fail "the failure does not say which key could not be made: $(cat "$work/err")"
[ "$before" = "$(ls "$stages")" ] || fail "a stage was made without its key"
# The compiler flags of the environment shape every stage.
CXXFLAGS=-O1 build --only good
grep -q "good: building into" "$work/err" || fail "CXXFLAGS did not shape the stage"

# Once the bad recipe is mended, both join one prefix, printed last.
sed -i '/^  false$/d' "$work/recipes/bad.sh"
prefix="$(build | tail -n 1)"
[ -f "$prefix/include/half.h" ] && grep -q 'int one(int);' "$prefix/include/one.h" ||
  fail "the prefix $prefix does not hold both recipes' files"
# A pinned revision that the archive no longer serves: the revision it serves now is built, as
# apt downloads and checks it against the archive's signed index, and the licence notes name it.
# The archive is one of the test's own, signed by a key of the test's own.
archive="$work/archive"
mkdir -p "$work/toy/toy-1.0/debian/source" "$archive/pool/main/t/toy" "$archive/dists/test/main/source"
(
  cd "$work/toy"
  echo 'the toy library' >toy-1.0/README
  tar -czf toy_1.0.orig.tar.gz toy-1.0
  echo '3.0 (quilt)' >toy-1.0/debian/source/format
  printf 'Source: toy\nMaintainer: Gemvalo <build@gemvalo.invalid>\n\nPackage: toy\nArchitecture: all\nDescription: toy\n toy\n' \
    >toy-1.0/debian/control
  for revision in 1 2; do
    printf 'toy (1.0-%s) unstable; urgency=low\n\n  * Revision %s.\n\n -- Gemvalo <build@gemvalo.invalid>  Fri, 18 Dec 2026 00:00:00 +0000\n' \
      "$revision" "$revision" >toy-1.0/debian/changelog
    dpkg-source -b toy-1.0 >/dev/null 2>&1
  done
)
cp "$work/toy"/toy_1.0.orig.tar.gz "$work/toy"/toy_1.0-2.* "$archive/pool/main/t/toy/"
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg -q --batch --passphrase '' --quick-gen-key 'Gemvalo test archive <archive@gemvalo.invalid>' ed25519 sign never 2>/dev/null
gpg -q --export >"$work/archive-key.gpg"
sign_archive() {
  (
    cd "$archive"
    apt-ftparchive sources pool >dists/test/main/source/Sources 2>/dev/null
    apt-ftparchive -o APT::FTPArchive::Release::Suite=test -o APT::FTPArchive::Release::Codename=test \
      -o APT::FTPArchive::Release::Components=main release dists/test >"$work/Release"
    rm -f dists/test/InRelease
    gpg -q --batch --clearsign -o dists/test/InRelease "$work/Release"
  )
}
sign_archive
printf 'Types: deb-src\nURIs: file:%s\nSuites: test\nComponents: main\nSigned-By: %s\n' "$archive" \
  "$work/archive-key.gpg" >"$work/archive.sources"
cat >"$work/recipes/toy.sh" <<EOF2
DEB_SOURCE=toy
DEB_VERSION=1.0-1
DSC_SHA256=$(sha256sum <"$work/toy/toy_1.0-1.dsc" | cut -d' ' -f1)
POOL=main/t/toy
recipe_build() {
  unpack_debian_source "\$1/src"
  mkdir -p "\$2/share/toy"
  head -n 1 "\$1/src/debian/changelog" >"\$2/share/toy/revision"
}
EOF2
export GEMVALO_MIRROR="file://$archive" GEMVALO_APT_SOURCES="$work/archive.sources"
build --only toy
[ "$(grep -c 'the pinned revision toy 1.0-1 is gone' "$work/err")" = 1 ] &&
  grep -q 'building toy 1.0-2, the revision they serve now, checked by apt' "$work/err" ||
  fail "the replaced revision was not said in one line: $(cat "$work/err")"
toy_stage="$(ls -d "$stages"/toy-*[^e])"
grep -q '^toy (1.0-2)' "$toy_stage/share/toy/revision" || fail "the served revision was not built"
build --sources toy >"$work/out"
grep -q "^toy 1.0-2 $(sha256sum <"$work/toy/toy_1.0-2.dsc" | cut -d' ' -f1) .*/toy_1.0-2.debian.tar.xz\$" "$work/out" ||
  fail "the licence notes do not name the revision built: $(cat "$work/out")"
# apt refuses a file that differs from the signed index, and the build fails.
rm -rf "$stages"/toy-* "$work/cache/sources"/toy_*
echo 'changed' >>"$archive/pool/main/t/toy/toy_1.0-2.debian.tar.xz"
if build --only toy >"$work/out"; then fail "a source package that differs from the signed index was built"; fi
grep -q 'apt could not download the source package toy' "$work/err" ||
  fail "the refused download is not said: $(cat "$work/err")"
echo "PASS"
