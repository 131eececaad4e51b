#!/usr/bin/env bash
# Reads or runs one recipe of the Windows libraries, always in a process of its own, so that any
# command of the recipe that fails ends it with a failure, wherever that command stands.
#
#   recipe.sh pins RECIPE                 the Debian source package it is built from:
#                                         "DEB_SOURCE DEB_VERSION DSC_SHA256 POOL [DEB_COPYRIGHT_FROM]",
#                                         or nothing
#   recipe.sh shape RECIPE                the text that shapes what it builds: its pins, the code of
#                                         every function it defines and of every helper that these
#                                         reach, and the variables it sets (comments shape nothing)
#   recipe.sh build RECIPE WORK PREFIX    builds it in WORK and installs it into PREFIX
#
# A recipe is a file that sets DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL (all or none) and
# defines recipe_build(work, prefix); it may call the helpers of recipe-helpers.sh. A recipe built
# from the upstream tarball of its source package alone (unpack_upstream_source), where the
# archives serve no debian/ tarball, also sets DEB_COPYRIGHT_FROM: the binary package of the same
# source and version, installed on the build machine, whose copyright file names its licences.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { echo "usage: recipe.sh pins|shape|build RECIPE [WORK PREFIX]" >&2; exit 2; }
action="$1" recipe="$2"
shift 2

# shellcheck source=recipe-helpers.sh
. "$here/recipe-helpers.sh"
helpers="$(declare -F | cut -d' ' -f3)"
declare -A helper_code=()
for name in $helpers; do helper_code[$name]="$(declare -f "$name")"; done
DEB_SOURCE="" DEB_VERSION="" DSC_SHA256="" POOL="" DEB_COPYRIGHT_FROM=""

# Variables that bash itself changes as it runs, and this script's own bookkeeping.
volatile_variable() {
  case "$1" in
    BASH* | FUNCNAME | LINENO | RANDOM | SRANDOM | SECONDS | EPOCH* | PIPESTATUS | _ | \
      COMP_* | OPTIND | OPTARG | helper_code | variables_before | name) return 0 ;;
  esac
  return 1
}
declare -A variables_before=()
for name in $(compgen -v); do
  volatile_variable "$name" || variables_before[$name]="$(declare -p "$name" 2>/dev/null)"
done

# shellcheck source=/dev/null
. "$recipe"
[ "$(type -t recipe_build)" = function ] || { echo "$recipe defines no recipe_build" >&2; exit 1; }
if [ -n "$DEB_SOURCE$DEB_VERSION$DSC_SHA256$POOL" ] &&
  { [ -z "$DEB_SOURCE" ] || [ -z "$DEB_VERSION" ] || [ -z "$DSC_SHA256" ] || [ -z "$POOL" ]; }; then
  echo "$recipe sets some of DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL, not all" >&2
  exit 1
fi

# The functions the recipe defines, new or in place of a helper.
recipe_functions() {
  local name
  for name in $(declare -F | cut -d' ' -f3); do
    case "$name" in volatile_variable | recipe_functions | recipe_variables | reached_code) continue ;; esac
    [ "${helper_code[$name]-}" = "$(declare -f "$name")" ] || echo "$name"
  done
}

# The variables the recipe sets or changes, as declare -p prints them.
recipe_variables() {
  local name
  for name in $(compgen -v); do
    volatile_variable "$name" && continue
    [ "${variables_before[$name]-}" = "$(declare -p "$name")" ] || declare -p "$name"
  done
}

# The code of the recipe's own functions and of the helpers they reach, directly or through
# another helper.
reached_code() {
  local code="" reached="" grown=1 name
  for name in $(recipe_functions); do
    reached+=" $name"
    code+="$(declare -f "$name")"$'\n'
  done
  while [ -n "$grown" ]; do
    grown=""
    for name in $helpers; do
      case " $reached " in *" $name "*) continue ;; esac
      if [[ $code =~ (^|[^A-Za-z0-9_])$name([^A-Za-z0-9_]|$) ]]; then
        reached+=" $name"
        code+=$'\n'"$(declare -f "$name")"
        grown=1
      fi
    done
  done
  echo "$code"
}

case "$action" in
  pins)
    [ -z "$DEB_SOURCE" ] || echo "$DEB_SOURCE $DEB_VERSION $DSC_SHA256 $POOL${DEB_COPYRIGHT_FROM:+ $DEB_COPYRIGHT_FROM}"
    ;;
  shape)
    echo "pins: $DEB_SOURCE $DEB_VERSION $DSC_SHA256 $POOL"
    reached_code
    recipe_variables
    ;;
  build)
    [ $# -eq 2 ] || { echo "usage: recipe.sh build RECIPE WORK PREFIX" >&2; exit 2; }
    # The revision actually downloaded, where the archives no longer serve the pinned one.
    DEB_VERSION="${GEMVALO_DEB_VERSION:-$DEB_VERSION}" DSC_SHA256="${GEMVALO_DSC_SHA256:-$DSC_SHA256}"
    set -x
    recipe_build "$1" "$2"
    ;;
  *)
    echo "recipe.sh: unknown action $action" >&2
    exit 2
    ;;
esac
