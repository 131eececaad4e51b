#!/usr/bin/env bash
# Which error output of a failed program the Wine wrapper takes for Wine's word that it could not
# start the program (started once more) and which for a program that ran (never started again).
set -euo pipefail
source "$(dirname "$0")/../../scripts/windows/wine-prefix.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expected | error output (lines separated by \n)
while IFS='|' read -r expected output; do
  printf '%b\n' "$output" >"$work/err"
  if wine_could_not_start "$work/err"; then got=retry; else got=ran; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$output' gives $got, not $expected" >&2
    failures=$((failures + 1))
  fi
done <<'TABLE'
retry|wine: failed to open "C:\\\\no-such-program.exe": c0000135
retry|wine client error:0: write: Bad file descriptor
retry|err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
retry|wine: could not load kernel32.dll, status c0000135
retry|0024:err:dnsapi:DllMain No libresolv support, expect problems\n0024:err:module:LdrInitializeThunk "ws2_32.dll" failed to initialize, aborting\n0024:err:module:LdrInitializeThunk Initializing dlls for L"Z:\\\\x.exe" failed, status c0000142
ran|0024:err:module:LdrInitializeThunk "Qt6Core.dll" failed to initialize, aborting\n0024:err:module:LdrInitializeThunk Initializing dlls for L"Z:\\\\x.exe" failed, status c0000142
ran|0024:err:module:LdrInitializeThunk "ws2_32.dll" failed to initialize, aborting\nwine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234 (thread 0024), starting debugger...
ran|0024:err:module:LdrInitializeThunk "ws2_32.dll" failed to initialize, aborting\nthe program's own words
ran|wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234 (thread 0024), starting debugger...
ran|0024:err:seh:setup_exception stack overflow 1040 bytes in thread 0024
ran|wine: Call from 00006FFFFFC3A2C8 to unimplemented function api-ms-win-core-x.dll.Foo, aborting
ran|wine: failed to open "C:\\\\x.exe": c0000135\n0024:err:module:import_dll Library Qt6Core.dll not found
ran|the program's own words
ran|wine: failed to open "C:\\\\x.exe": c0000135\nthe program's own words
ran|
TABLE

[ "$failures" = 0 ] || exit 1
echo PASS
