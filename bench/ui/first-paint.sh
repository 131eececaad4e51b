# Start to first paint of a window on the private desktop (tests/e2e/desktop.sh), for the start-up
# benchmarks; sourced by them, after desktop_display. Reads probe, the first-paint-probe to use.

# The window opens centred on the 1024 x 768 display; its title band is purple from the first
# paint on.
readonly kPaintX=$(((1024 - 648) / 2 + 420))
readonly kPaintY=$(((768 - 638) / 2 + 45))

# Milliseconds from the start of the command "$@" to the first paint of its window.
first_paint() {
  "$probe" "$kPaintX" "$kPaintY" 6f046d 0 "$@" 2>>"$desktop_work/probe.log" |
    sed -n 's/^start to first paint: \([0-9]*\) ms$/\1/p'
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Prints two series of first paints with their medians, then the second median over the first.
# $1, $3: the series' names; $2, $4: their figures, space-separated; $5: the printf format of the
# ratio line.
compare_first_paints() {
  local first second
  first=$(tr ' ' '\n' <<<"$2" | median)
  second=$(tr ' ' '\n' <<<"$4" | median)
  [ -n "$first" ] && [ -n "$second" ] || desktop_fail "the probe measured nothing"
  echo "start to first paint, $1: $2 ms, median $first ms"
  echo "start to first paint, $3: $4 ms, median $second ms"
  awk -v f="$first" -v s="$second" -v format="$5\n" 'BEGIN {printf format, s / f}'
}
