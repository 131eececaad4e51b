#!/usr/bin/env bash
# Fuzzes the readers of untrusted input: the client's reply reader (fuzz-reply), the server's
# request reader (fuzz-request, the SOAP endpoint, read in place and through the parser's
# memory input alike), the reading of a request's target (fuzz-request-target), the price-sheet
# reader (fuzz-sheet), the readers of proxy settings (fuzz-proxy) and the reading of a
# certificate's names for the terminal (fuzz-certificate-name). Builds them with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in build-fuzz and runs each given
# target for the given number of seconds, one after the other, on one core. New inputs go to build-fuzz/corpus-TARGET; the
# committed seeds stay as they are. Extra libFuzzer options come from FUZZ_OPTIONS
# (-runs=N, say).
#   scripts/fuzz.sh [SECONDS [TARGET...]]    (default 60, every target: reply request request-target sheet proxy
#                                             certificate-name)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reply request request-target sheet proxy certificate-name)
build=${FUZZ_BUILD:-build-fuzz}
source_dir=${FUZZ_SOURCE:-.}
read -r -a extra <<< "${FUZZ_OPTIONS:-}"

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
cmake --build "$build" --target "${targets[@]/#/fuzz-}" -j 2

for target in "${targets[@]}"; do
  case "$target" in
    reply)
      seeds=tests/service/fuzz/corpus
      options=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 -dict=tests/service/fuzz/soap.dict)
      ;;
    request)
      # The system's libxml2 is not instrumented: a blow-up inside it shows only as an input
      # that takes long, grows the process or asks for a large block, so each is a finding.
      seeds=tests/server/fuzz/corpus
      options=(-timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=32 -max_len=65536
        -dict=tests/server/fuzz/request.dict)
      ;;
    request-target)
      seeds=tests/server/fuzz/target-corpus
      options=(-timeout=2 -rss_limit_mb=2048 -max_len=8192)
      ;;
    sheet)
      seeds=tests/server/fuzz/sheet-corpus
      options=(-timeout=2 -rss_limit_mb=2048 -max_len=16384)
      ;;
    proxy)
      seeds=tests/service/fuzz/proxy-corpus
      options=(-timeout=2 -rss_limit_mb=2048 -max_len=4096)
      ;;
    certificate-name)
      seeds=tests/service/fuzz/name-corpus
      options=(-timeout=2 -rss_limit_mb=2048 -max_len=4096)
      ;;
    *)
      echo "fuzz.sh: no fuzz target '$target' (reply, request, request-target, sheet, proxy or" \
        "certificate-name)" >&2
      exit 2
      ;;
  esac
  mkdir -p "$build/corpus-$target"
  echo "== fuzz-$target for $seconds s"
  "$build/bin/fuzz-$target" -max_total_time="$seconds" "${options[@]}" "${extra[@]}" \
    -artifact_prefix="$build/" "$build/corpus-$target" "$seeds"
done
