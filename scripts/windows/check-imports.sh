#!/usr/bin/env bash
# check-imports.sh DIR: checks that DIR, a Windows installation of Gemvalo, ships exactly the DLLs
# its programs load. It walks the import tables (x86_64-w64-mingw32-objdump -p) from every .exe
# and every Qt plugin (which Qt loads at run time) and fails when an imported DLL is neither
# shipped nor a DLL of Windows 10 (system-dlls.txt), or when a shipped DLL is loaded by nothing.
set -euo pipefail

dir="${1:?usage: check-imports.sh DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
objdump=x86_64-w64-mingw32-objdump
lower() { tr '[:upper:]' '[:lower:]'; }

mapfile -t system < <(grep -v '^#' "$here/system-dlls.txt" | grep . | lower)
is_system() {
  local name="$1" s
  case "$name" in api-ms-win-* | ext-ms-win-*) return 0 ;; esac
  for s in "${system[@]}"; do [ "$s" = "$name" ] && return 0; done
  return 1
}

declare -A shipped=() # lower-case DLL name in the top folder -> path
declare -a roots=()
while IFS= read -r -d '' file; do
  case "$(basename "$file" | lower)" in
    *.exe) roots+=("$file") ;;
    *.dll)
      if [ "$(dirname "$file")" = "$dir" ]; then
        shipped["$(basename "$file" | lower)"]="$file"
      else
        roots+=("$file") # a plugin
      fi
      ;;
  esac
done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ "${#roots[@]}" -gt 0 ] || { echo "check-imports: no program in $dir" >&2; exit 1; }

imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | lower; }

declare -A loaded=()
status=0
queue=("${roots[@]}")
while [ "${#queue[@]}" -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    if [ -n "${shipped[$dll]:-}" ]; then
      if [ -z "${loaded[$dll]:-}" ]; then
        loaded[$dll]=1
        queue+=("${shipped[$dll]}")
      fi
    elif ! is_system "$dll"; then
      echo "check-imports: ${file#"$dir"/} imports $dll, which is neither shipped nor part of Windows" >&2
      status=1
    fi
  done < <(imports "$file")
done
for dll in "${!shipped[@]}"; do
  if [ -z "${loaded[$dll]:-}" ]; then
    echo "check-imports: ${shipped[$dll]#"$dir"/} is shipped but nothing loads it" >&2
    status=1
  fi
done
if [ "$status" -eq 0 ]; then
  echo "check-imports: ${#roots[@]} programs and plugins, ${#shipped[@]} DLLs shipped, each one loaded, nothing missing"
fi
exit "$status"
