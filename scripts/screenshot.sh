#!/bin/bash
# Makes docs/quillon.png, the README's picture: Quillon under Xvfb with its
# shipped table, "Quillon Loopback" ticked in both port lists and a track
# bar moved, so that lines show in both panes of the monitor beside the
# main window; then docs/linktest.png, the Link Test window after a quick
# run over the loopback. Settings go to a temporary folder; the user's stay
# untouched.
#   scripts/screenshot.sh [BUILD_DIR]    (default: build, as scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}

bash scripts/deps.sh xvfb xauth xdotool imagemagick fonts-liberation2
if [ ! -x "$build/quillon" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_TESTS=OFF
  cmake --build "$build"
fi

work=$(mktemp -d)
display=:97
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The two windows side by side: the main window at the left, the monitor
# to its right.
mkdir -p "$work/config/Orlavent"
cat >"$work/config/Orlavent/Velmorin.conf" <<CONF
[General]
MainFormLeft=0
MainFormTop=0
MonitorFormLeft=906
MonitorFormTop=0
CONF

Xvfb "$display" -screen 0 1510x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
(cd "$work" && exec "$root/$build/quillon" "$root/data/gm_ccvals.csv") >"$work/quillon.log" 2>&1 &
app=$!

# Waits for the main window and returns its id.
main_window() {
  for _ in $(seq 100); do
    if id=$(xdotool search --name '^Quillon \[' 2>/dev/null | head -n 1) && [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "the main window did not appear" >&2
  cat "$work/quillon.log" >&2
  return 1
}
win=$(main_window)
sleep 1
# Coordinates in the main window (no window manager: no frame). The menu
# bar is above the client area; the port lists end with the loopback.
menu=$(( $(xdotool getwindowgeometry --shell "$win" | sed -n 's/^HEIGHT=//p') - 721 ))
click() { xdotool mousemove --window "$win" "$1" $(($2 + menu)) click 1; sleep 0.3; }
inputs=$((26 + 8))    # the first item of the input list
outputs=$((195 + 8))  # the first item of the output list
click 632 "$inputs"   # the tick box of item 0: "Quillon Loopback" (the only device here)
click 632 "$outputs"
# Row 6 ("Modulation Wheel", a track bar), then its track bar's handle
# dragged to the right in steps.
row6=$((8 + 21 + 5 * 21 + 10))
click 200 "$row6"
xdotool mousemove --window "$win" 357 $((row6 - 4 + menu)) mousedown 1
for x in 380 400 420 440; do sleep 0.2; xdotool mousemove --window "$win" "$x" $((row6 - 4 + menu)); done
xdotool mouseup 1
sleep 1

import -display "$display" -window root -crop 1510x$((721 + menu))+0+0 +repage "$root/docs/quillon.png"
echo "Wrote docs/quillon.png"

# The Link Test window after a quick run over the loopback, ticked above, so
# both choosers show it: Tools > Link Test... is the menu's last entry
# (Up from the opened menu). The window opens at the screen's corner.
xdotool mousemove --window "$win" 55 $((menu / 2)) click 1
sleep 0.5
xdotool key Up Return
link=""
for _ in $(seq 50); do
  link=$(xdotool search --name '^Link Test$' 2>/dev/null | head -n 1) && [ -n "$link" ] && break
  sleep 0.1
done
[ -n "$link" ] || { echo "the Link Test window did not appear" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$link" 488 21 click 1   # Quick
sleep 0.3
xdotool mousemove --window "$link" 722 21 click 1   # Start
# A quick run over the loopback takes a few seconds; Stop is enabled until
# its end, so wait for the window's "Done" by time, generously.
sleep 10
import -display "$display" -window "$link" "$root/docs/linktest.png"
echo "Wrote docs/linktest.png"
