#!/bin/bash
# Runs Quillon under a virtual display with an accessibility bus of its
# own and reads it as a screen reader does (atspi_client.py).
#   screen_reader_test.sh QUILLON check|tree [TABLE]
# The check opens a table of its own (Channel Volume first), the tree the
# General MIDI table.
# Exits 77 (a skip) when a tool it needs is missing: Python's AT-SPI
# binding (gir1.2-atspi-2.0 and python3-gi) or one a11y_session.sh needs;
# scripts/deps.sh installs them all.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quillon=$1
mode=${2:-check}
table=${3:-}

python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null; then
    python=$p
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIP: missing Python's AT-SPI binding (python3-gi, gir1.2-atspi-2.0)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/home"
if [ -z "$table" ]; then
  if [ "$mode" = check ]; then
    # The check reads the track bar of the first row, the active one at
    # start.
    table=$work/volume.csv
    printf '%s\n' 'Send,Number,Name,Value,Edit,Max,Help,' \
      'CC,7,"Channel Volume",100,Track,127,"Loudness of the whole channel.",' \
      'CC,64,"Sustain",0,Button,127,"Holds the notes.",' >"$table"
  else
    table=$here/../../data/gm_ccvals.csv
  fi
fi

# The program and the client in one session bus and one display; the
# accessibility bus starts on the first request for it. The program is
# ended by the inner script whatever the client did; every step has a
# ceiling (timeout).
inner=$(cat <<'INNER'
set -u
export XDG_CONFIG_HOME=$WORK/config HOME=$WORK/home
(cd "$WORK" && exec timeout 150 "$QUILLON" "$TABLE") >"$WORK/quillon.log" 2>&1 &
app=$!
timeout 120 "$PYTHON" "$HERE/atspi_client.py" "$MODE"
status=$?
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
if [ "$status" -ne 0 ]; then
  echo "--- program output"
  cat "$WORK/quillon.log"
fi
exit "$status"
INNER
)
WORK=$work QUILLON=$quillon TABLE=$table PYTHON=$python HERE=$here MODE=$mode \
  bash "$here/a11y_session.sh" bash -c "$inner"
