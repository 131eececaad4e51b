# A private desktop for the program's end-to-end test and its idle figures; sourced by both.
#
# The program calls the service at the address it was built with (127.0.0.1 and a fixed port)
# and reads no setting, so everything runs inside a private network namespace of its own: the
# port is this run's alone, and the display's abstract socket too. desktop_enter re-runs the
# calling script inside one; the rest starts a virtual display with a light window manager and
# the reference service there, and stops all of it, by process id, when the script exits.

readonly kSkip=77
readonly kDesktopColour="255,255,255" # the display's root: white, so a cut corner shows it

# Re-runs the script "$@" inside a fresh network namespace, or exits saying why there is none,
# with the status desktop_skip_status (kSkip unless the caller set another). Returns only inside the namespace, with the loopback interface up.
desktop_enter() {
  if [ "${GEMVALO_DESKTOP_NAMESPACE:-}" != 1 ]; then
    local namespace why tool
    if [ "$(id -u)" -eq 0 ]; then namespace=(unshare --net); else namespace=(unshare -rn); fi
    if ! why=$("${namespace[@]}" true 2>&1); then
      echo "SKIP: no private network namespace (${namespace[*]}): $why"
      exit "${desktop_skip_status:-$kSkip}"
    fi
    for tool in Xvfb ctwm xdotool xwininfo xprop import compare convert ip; do
      command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh)"; exit 1; }
    done
    GEMVALO_DESKTOP_NAMESPACE=1 exec "${namespace[@]}" -- bash "$@"
  fi
  ip link set lo up
  desktop_work=$(mktemp -d)
  desktop_pids=()
  trap desktop_stop EXIT
}

desktop_stop() {
  local i pid
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    pid=${desktop_pids[i]}
    kill "$pid" 2>/dev/null || true
    # A process that ignores the request must not hold the test until its time-out.
    if ! wait_for 50 desktop_gone "$pid"; then
      echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) did not end on SIGTERM; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$desktop_work"
}

# What every end-to-end test sets up inside its namespace: work, the run's folder, and shots, the
# screenshot folder $1 (made) or else the run's folder.
desktop_test() {
  work=$desktop_work
  shots=${1:-$work}
  mkdir -p "$shots"
}
# Ends a test with its message and the desktop's logs.
fail() { desktop_fail "$@"; }

# Whether the window manager with process id $1 manages the display; fails the test if it ended.
desktop_managed() {
  desktop_gone "$1" && desktop_fail "the window manager ended"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Whether the process has ended (bash reaps its children by itself).
desktop_gone() { ! kill -0 "$1" 2>/dev/null; }

# Prints the last lines of every log of the desktop and exits with failure.
desktop_fail() {
  echo "FAIL: $*"
  local log
  for log in "$desktop_work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -20 "$log"; }
  done
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((; tenths > 0; tenths--)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Drags with the left button from X,Y by DX,DY in five steps. The press starts the window
# manager's move, which takes the pointer's place when it begins: the pointer rests until the
# move has begun, or a busy machine loses the first steps and the window moves less. The
# pointer ends at X+DX,Y+DY; `xdotool mousemove --sync` to where it already is waits for a
# motion that never comes.
desktop_drag() {
  local x=$1 y=$2 dx=$3 dy=$4 step
  xdotool mousemove --sync "$x" "$y" mousedown 1 sleep 0.5
  for step in 1 2 3 4 5; do
    xdotool mousemove --sync $((x + dx * step / 5)) $((y + dy * step / 5)) sleep 0.05
  done
  xdotool sleep 0.3 mouseup 1
}

# A 1024 x 768 display on a free number, with ctwm (no title bars, no borders); sets DISPLAY.
# The display does not reset when its last client leaves: a reset drops a client that connects
# meanwhile, and the window manager, starting beside the first short-lived probes, was one.
desktop_display() {
  Xvfb -displayfd 3 -noreset -nolisten tcp -nolisten unix -wr -screen 0 1024x768x24 \
    3>"$desktop_work/display" >"$desktop_work/xvfb.log" 2>&1 &
  desktop_pids+=($!)
  wait_for 100 grep -q . "$desktop_work/display" || desktop_fail "Xvfb gave no display number"
  export DISPLAY=:$(head -1 "$desktop_work/display")
  cat >"$desktop_work/ctwmrc" <<'RC'
NoTitle
BorderWidth 0
NoGrabServer
RandomPlacement "on"
UsePPosition "on"
RC
  ctwm --nowelcome --file "$desktop_work/ctwmrc" >"$desktop_work/ctwm.log" 2>&1 &
  desktop_pids+=($!)
  wait_for 100 desktop_managed "$!" || desktop_fail "the window manager did not take the display"
  # Keep the pointer on the desktop, off the window to come.
  wait_for 50 xdotool mousemove --sync 2 2 2>/dev/null || desktop_fail "no pointer on the display"
}

# The reference service SERVER on the port that the program PROGRAM was built for, with any
# further arguments given.
desktop_service() {
  local server=$1 program=$2 port
  port=$(source "$(dirname "$program")/../generated/settings.sh" && echo "$GEMVALO_SERVICE_PORT")
  [ -n "$port" ] || desktop_fail "no service port in the build's settings"
  "$server" --port "$port" --db "$desktop_work/prices.db" "${@:3}" >"$desktop_work/server.log" 2>&1 &
  desktop_pids+=($!)
  wait_for 100 grep -q '^listening ' "$desktop_work/server.log" ||
    desktop_fail "the reference service did not start"
}

# Looking at the program's window, from its pixels.

# The visible window of the process PID, into window; false until there is one.
find_window() { window=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1) && [ -n "$window" ]; }

# The place and size of window, into wx, wy, ww and wh.
locate() {
  local info
  info=$(xwininfo -id "$window") || return 1
  wx=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  wy=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  ww=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
  wh=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
}

# Whether the window stands at "X,Y".
moved_to() { locate && [ "$wx,$wy" = "$1" ]; }

# The window as it is on the screen now, at its last located place, into the PNG file $1.
shot() { import -window root -crop "648x638+$wx+$wy" +repage "$1"; }
# The colour "R,G,B" of pixel $2,$3 of picture $1.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# The part $2 (WxH+X+Y) of picture $1, into $3.
crop() { convert "$1" -crop "$2" +repage "$3"; }
# How many pixels of two pictures of the same size differ.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }

# The window's three price boxes (market, own, saving) in its pictures.
readonly kPriceBoxes=("93x23+274+516" "93x23+274+543" "104x32+489+524")
readonly kPriceBoxNames=(market own saving)
# Keeps the boxes of picture $1, where they are empty, to compare later pictures with.
prices_blank() {
  local i
  for i in 0 1 2; do crop "$1" "${kPriceBoxes[i]}" "$desktop_work/blank-$i.png"; done
}
# Whether the window, shot now into $desktop_work/now.png, shows all three boxes filled.
prices_inked() {
  shot "$desktop_work/now.png"
  local i
  for i in 0 1 2; do
    crop "$desktop_work/now.png" "${kPriceBoxes[i]}" "$desktop_work/box-$i.png"
    [ "$(differing "$desktop_work/blank-$i.png" "$desktop_work/box-$i.png")" -ge 20 ] || return 1
  done
}
# Whether every price box of the window, shot now, shows nothing, as before any price.
prices_empty() {
  shot "$desktop_work/now.png"
  local i
  for i in 0 1 2; do
    crop "$desktop_work/now.png" "${kPriceBoxes[i]}" "$desktop_work/box-$i.png"
    [ "$(differing "$desktop_work/blank-$i.png" "$desktop_work/box-$i.png")" -eq 0 ] || return 1
  done
}
# What the last prices_inked saw, for a failure's message.
prices_ink() {
  local i
  for i in 0 1 2; do
    echo -n "${kPriceBoxNames[i]}: $(differing "$desktop_work/blank-$i.png" "$desktop_work/box-$i.png") inked pixels; "
  done
}
# Moves the weight slider, then the colour slider, by a click on each (a weight first: the prices
# of 0 carats are 0 and show no saving); the pointer ends on the desktop.
pick_weight_and_colour() {
  xdotool mousemove --sync $((wx + 72 + 120)) $((wy + 429 + 13)) click 1
  xdotool mousemove --sync $((wx + 72 + 250)) $((wy + 218 + 13)) click 1
  xdotool mousemove --sync 2 2
}
