#!/usr/bin/env bash
# Runs the program against the bundled reference price service.
set -euo pipefail
build=${1:-build}
exec "$build/bin/gemvalo-call" "$(sed -n 's/.*kServiceUrl = "\(.*\)";/\1/p' "$build/generated/BuildSettings.h")" \
  "$(sed -n 's/.*kServiceNamespace = "\(.*\)";/\1/p' "$build/generated/BuildSettings.h")" getMaxWeight
