#!/usr/bin/env bash
# Reads or runs one recipe of the Windows libraries, always in a process of its own, so that any
# command of the recipe that fails ends it with a failure, wherever that command stands.
#
#   recipe.sh pins RECIPE                 the Debian source package it is built from:
#                                         "DEB_SOURCE DEB_VERSION DSC_SHA256 POOL", or nothing
#   recipe.sh shape RECIPE                the text that shapes what it builds: its pins and the code
#                                         of recipe_build and of every helper that it reaches
#   recipe.sh build RECIPE WORK PREFIX    builds it in WORK and installs it into PREFIX
#
# A recipe is a file that sets DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL (all or none) and
# defines recipe_build(work, prefix); it may call the helpers of recipe-helpers.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { echo "usage: recipe.sh pins|shape|build RECIPE [WORK PREFIX]" >&2; exit 2; }
action="$1" recipe="$2"
shift 2

# shellcheck source=recipe-helpers.sh
. "$here/recipe-helpers.sh"
helpers="$(declare -F | cut -d' ' -f3)"
DEB_SOURCE="" DEB_VERSION="" DSC_SHA256="" POOL=""
# shellcheck source=/dev/null
. "$recipe"
[ "$(type -t recipe_build)" = function ] || { echo "$recipe defines no recipe_build" >&2; exit 1; }
if [ -n "$DEB_SOURCE$DEB_VERSION$DSC_SHA256$POOL" ] &&
  { [ -z "$DEB_SOURCE" ] || [ -z "$DEB_VERSION" ] || [ -z "$DSC_SHA256" ] || [ -z "$POOL" ]; }; then
  echo "$recipe sets some of DEB_SOURCE, DEB_VERSION, DSC_SHA256 and POOL, not all" >&2
  exit 1
fi

# The code of recipe_build and of the helpers it reaches, directly or through another helper.
reached_code() {
  local code reached="" grown=1 name
  code="$(declare -f recipe_build)"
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
    [ -z "$DEB_SOURCE" ] || echo "$DEB_SOURCE $DEB_VERSION $DSC_SHA256 $POOL"
    ;;
  shape)
    echo "pins: $DEB_SOURCE $DEB_VERSION $DSC_SHA256 $POOL"
    reached_code
    ;;
  build)
    [ $# -eq 2 ] || { echo "usage: recipe.sh build RECIPE WORK PREFIX" >&2; exit 2; }
    set -x
    recipe_build "$1" "$2"
    ;;
  *)
    echo "recipe.sh: unknown action $action" >&2
    exit 2
    ;;
esac
