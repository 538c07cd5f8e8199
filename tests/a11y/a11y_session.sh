#!/bin/bash
# Runs a command as a program with a screen reader beside it sees the
# world: a virtual X display (xvfb-run), a session bus of its own
# (dbus-run-session) with the accessibility bus started on it (at-spi2-core)
# before the command, and Qt on xcb with its AT-SPI bridge always on.
#   a11y_session.sh COMMAND [ARGS...]
# Exits 77 (a skip) when one of those tools is missing; scripts/deps.sh
# installs them. The whole run has a ceiling of A11Y_SESSION_SECONDS (200).
set -uo pipefail
missing=()
command -v xvfb-run >/dev/null || missing+=("xvfb-run (xvfb)")
command -v dbus-run-session >/dev/null || missing+=("dbus-run-session (dbus-daemon)")
command -v dbus-send >/dev/null || missing+=("dbus-send (dbus-bin)")
command -v dbus-update-activation-environment >/dev/null || missing+=("dbus-update-activation-environment (dbus-bin)")
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=("at-spi-bus-launcher (at-spi2-core)")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "SKIP: missing ${missing[*]}"
  exit 77
fi
# The display's number: the first free one from a number of this run's own,
# away from :99, which every other xvfb-run -a on the machine tries first.
display=$((200 + $$ % 600))
# -noreset: by default the X server resets when its last client leaves and
# closes every connection made while it resets. The screen reader's
# library opens and closes the display to read the accessibility bus's
# address just as the program connects; a reset then would take the
# program's connection away before its window exists.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ENABLE_HIGHDPI_SCALING=0
# Qt's bridge waits for the accessibility bus to appear and never starts
# it: asking for its address starts it before the command runs, once the
# display is up and the bus daemon hands it to what it starts (the
# registry synthesises a client's keys and clicks on that display).
exec timeout "${A11Y_SESSION_SECONDS:-200}" dbus-run-session -- \
  xvfb-run -a -n "$display" -s "-screen 0 1600x1000x24 -nolisten tcp -noreset" bash -c '
  dbus-update-activation-environment DISPLAY XAUTHORITY || exit 1
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null || exit 1
  exec "$@"' bash "$@"
