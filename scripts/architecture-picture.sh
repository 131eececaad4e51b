#!/usr/bin/env bash
# Draws the parts and the arrows between them from the link lines the build writes
# (BUILD_DIR/part-arrows.txt): docs/architecture.dot, rendered to docs/architecture.svg with dot.
# A part is a folder, one box however many targets it holds; an arrow A -> B says that a target
# of A links a target of B; the libraries a part links are the small grey boxes.
#
# usage: scripts/architecture-picture.sh [--dot-only] BUILD_DIR [OUTPUT_DIR]
#   OUTPUT_DIR defaults to docs/; --dot-only writes the .dot file and renders nothing.
set -euo pipefail

render=1
if [ "${1:-}" = "--dot-only" ]; then
  render=0
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--dot-only] BUILD_DIR [OUTPUT_DIR]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
arrows=$1/part-arrows.txt
out=${2:-$root/docs}
if [ ! -f "$arrows" ]; then
  echo "architecture-picture: $arrows is missing; configure the build first" >&2
  exit 1
fi
# The same order of lines whatever the locale.
export LC_ALL=C

# The cluster a part is drawn in, and its caption.
group_of() {
  case $1 in
    app | app/*) echo programs ;;
    ui/*) echo ui ;;
    service/*) echo service ;;
    server/*) echo server ;;
    controls) echo controls ;;
    settings) echo settings ;;
    *) echo "" ;;
  esac
}
caption_of() {
  case $1 in
    programs) echo "app/: the programs" ;;
    ui) echo "ui/: the window" ;;
    service) echo "service/: the service client, no Qt" ;;
    server) echo "server/: the reference server, no Qt" ;;
    controls) echo "controls/: the marquee" ;;
    settings) echo "settings: written by the configure" ;;
  esac
}

folders=$(awk 'NF >= 2 { print $1 }' "$arrows" | sort -u)
# "P user used" between two parts, "L user library" for a library; each once.
links=$(awk 'NR == FNR { if (NF >= 2) folder[$2] = $1; next }
             NF >= 2 {
               for (i = 3; i <= NF; i++) {
                 if ($i in folder) { if (folder[$i] != $1) print "P", $1, folder[$i] }
                 else print "L", $1, $i
               }
             }' "$arrows" "$arrows" | sort -u)
libraries=$(awk '$1 == "L" { print $3 }' <<<"$links" | sort -u)

node() {
  local folder=$1 indent=$2 targets
  targets=$(awk -v f="$folder" '$1 == f { print $2 }' "$arrows" | sort -u | paste -sd ' ')
  targets=${targets// /, }
  printf '%s"%s" [label=<<b>%s</b><br/><font point-size="9">%s</font>>];\n' \
    "$indent" "$folder" "$folder" "$targets"
}

dot_file=$(mktemp)
trap 'rm -f "$dot_file"' EXIT
{
  echo "// Written by scripts/architecture-picture.sh from the build's part-arrows.txt; run it again"
  echo "// after changing a part's link line instead of editing this file."
  echo "digraph parts {"
  echo '  graph [rankdir=LR, nodesep=0.25, ranksep=0.6, fontname="sans-serif", fontsize=12,'
  echo '         label="An arrow A -> B: a target of A links a target of B. Grey: libraries.",'
  echo '         labelloc=b];'
  echo '  node [shape=box, style="rounded,filled", fillcolor=white, fontname="sans-serif",'
  echo '        fontsize=11, margin="0.12,0.04"];'
  echo '  edge [color="#404040", arrowsize=0.7];'
  for group in programs ui controls settings service server; do
    echo "  subgraph cluster_$group {"
    echo "    label=\"$(caption_of $group)\"; style=\"rounded,filled\"; fillcolor=\"#f2f5fa\";"
    echo '    color="#9aa8bd";'
    for folder in $folders; do
      [ "$(group_of "$folder")" = "$group" ] && node "$folder" "    "
    done
    echo "  }"
  done
  for folder in $folders; do
    [ -z "$(group_of "$folder")" ] && node "$folder" "  "
  done
  echo '  node [shape=box, style=filled, fillcolor="#eeeeee", color="#aaaaaa", fontcolor="#555555",'
  echo '        fontsize=9, height=0.2, margin="0.06,0.02"];'
  # The libraries in one row at the foot, below the parts that link them.
  echo "  { rank=sink;"
  for library in $libraries; do
    echo "    \"$library\";"
  done
  echo "  }"
  awk '$1 == "P" { printf "  \"%s\" -> \"%s\";\n", $2, $3 }' <<<"$links"
  awk '$1 == "L" { printf "  \"%s\" -> \"%s\" [color=\"#b8b8b8\", style=dashed, arrowsize=0.5];\n", $2, $3 }' <<<"$links"
  echo "}"
} >"$dot_file"

mkdir -p "$out"
cat "$dot_file" >"$out/architecture.dot"
echo "wrote $out/architecture.dot"
if [ "$render" = 1 ]; then
  dot -Tsvg "$out/architecture.dot" -o "$out/architecture.svg"
  echo "wrote $out/architecture.svg"
fi
