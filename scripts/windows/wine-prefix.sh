# shellcheck shell=bash source-path=SCRIPTDIR
# Sourced by whatever runs the Windows programs under Wine: the tests' wrapper (gemvalo-wine), the
# setup's end-to-end test and the start-up benchmark. Their prefixes are alike: 64-bit, without
# Mono or Gecko, writing no menu entries into the host's desktop, with the host's Chinese faces
# standing in for Windows' own (wine-faces.reg), and with Internet settings that say "no proxy"
# (wine-proxy-settings.sh): without them Wine reports automatic proxy detection to the program.

wine_prefix_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_prefix_faces="$wine_prefix_dir/wine-faces.reg"
# shellcheck source=wine-proxy-settings.sh
source "$wine_prefix_dir/wine-proxy-settings.sh"
# What wine_prefix_make puts into a prefix, as a number: gemvalo-wine makes a prefix made by an
# older recipe again.
# shellcheck disable=SC2034
wine_prefix_recipe=2

# Points Wine at the prefix in $1 for the commands that follow.
wine_prefix_use() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Makes the prefix in $1 afresh and points Wine at it; what Wine says meanwhile goes to the file
# $2 (by default nowhere). Returns once the prefix's Wine server has ended.
wine_prefix_make() {
  local log="${2:-/dev/null}"
  wine_prefix_use "$1"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot --init >"$log" 2>&1
  wine regedit "$wine_prefix_faces" >>"$log" 2>&1
  wine_proxy_settings direct
  wineserver --wait
}

# What Wine itself writes on standard error: its debug channels ("0124:err:...", with the ids of
# the process and thread once there are any) and the words of its loader.
wine_messages='^([0-9a-f]+:)*(err|fixme|warn|trace):|^wine: |^wine client error'
# Now and then Wine cannot start a program: it says "wine: ..." or "wine client error", or reports
# an error before the process has a thread to name ("err:virtual:virtual_alloc_first_teb ...
# failed to map the shared user data": the address was taken as the process started).
wine_start_failures='^wine: |^wine client error|^err:'
# Lines that only a program that ran can bring: a message naming its thread ("0024:err:..."), a
# crash ("wine: Unhandled page fault ... (thread 0024), starting debugger..."), a call into a
# function that Wine does not have. Such a program is never started again: a crash that comes
# now and then would pass on the second start.
wine_ran='^[0-9a-f]+:|\(thread [0-9a-f]+\)|starting debugger|^wine: Unhandled |^wine: Call from '

# Under load, Wine's loader now and then fails to initialise one of Windows' own DLLs before the
# program's code runs ("0024:err:module:LdrInitializeThunk "ws2_32.dll" failed to initialize,
# aborting"). Only Windows' own DLLs count: a DLL the program ships that fails its start is the
# program's fault.
wine_system_dlls=$(grep -v '^#' "$wine_prefix_dir/system-dlls.txt" | grep . |
  sed 's/\./\\./g' | paste -sd'|')
wine_dll_start_failure='^[0-9a-f]+:err:module:LdrInitializeThunk "('"$wine_system_dlls"')" failed to initialize'
wine_crashed='\(thread [0-9a-f]+\)|starting debugger|^wine: Unhandled |^wine: Call from '

# Whether the error output in $1, of a program that failed, is Wine's word that it could not start
# it: Wine's messages alone, one of them a start failure, none from a program that ran; or a
# system DLL that Wine's loader could not initialise, with nothing of a crash.
wine_could_not_start() {
  ! grep -qvE "$wine_messages" "$1" || return 1
  if grep -qE "$wine_start_failures" "$1" && ! grep -qE "$wine_ran" "$1"; then
    return 0
  fi
  grep -qiE "$wine_dll_start_failure" "$1" && ! grep -qE "$wine_crashed" "$1"
}

# Runs a Windows program like wine, and starts it once more when Wine could not start it. Its
# error output, with Wine's error messages, reaches standard error when it ends.
wine_run() {
  local errors status
  errors=$(mktemp)
  WINEDEBUG=-all,err+all wine "$@" 2>"$errors" && status=0 || status=$?
  if [ "$status" -ne 0 ] && wine_could_not_start "$errors"; then
    echo "Wine could not start $1 ($(grep -m1 -iE "$wine_start_failures|$wine_dll_start_failure" "$errors")); starting it once more" >&2
    WINEDEBUG=-all,err+all wine "$@" 2>"$errors" && status=0 || status=$?
  fi
  cat "$errors" >&2
  rm -f "$errors"
  return "$status"
}
