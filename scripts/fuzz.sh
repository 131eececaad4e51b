#!/usr/bin/env bash
# Fuzzes the reply reader: builds fuzz-reply with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs it for the given number of seconds.
# New inputs go to build-fuzz/corpus; the committed seeds stay as they are.
#   scripts/fuzz.sh [SECONDS]    (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD:-build-fuzz}
source_dir=${FUZZ_SOURCE:-.}
seeds=tests/service/fuzz/corpus

# clang with the libFuzzer and sanitizer runtimes of its own version; only this script needs them.
install() {
  local installed
  installed=$(dpkg-query -W -f='${Status}\n' "$@" 2>/dev/null | grep -c "install ok installed" || true)
  [ "$installed" -lt $# ] || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}
install clang
clang_major=$(clang -dumpversion | cut -d. -f1)
install "libfuzzer-$clang_major-dev" "libclang-rt-$clang_major-dev"

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DGEMVALO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz-reply -j 2

mkdir -p "$build/corpus"
exec "$build/bin/fuzz-reply" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -dict=tests/service/fuzz/soap.dict "$build/corpus" "$seeds"
