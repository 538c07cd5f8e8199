#!/bin/bash
# Builds the core library and its tests for 64-bit Windows with mingw-w64
# and runs them under Wine, headless, in a Wine prefix of their own inside
# the build folder. Installs the cross compiler, GoogleTest's sources and
# Wine when missing. Exits non-zero when the build or any test fails.
#
# The build compiles every source of quillon_core for Windows with the
# same warnings as the native build.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build-win
bash scripts/deps.sh g++-mingw-w64-x86-64-posix googletest wine64

# Debian's wine64 package puts its loader outside the PATH.
WINE=$(command -v wine64 || command -v wine || true)
[ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
WINESERVER=$(command -v wineserver || true)
[ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

# Runs a command and prints how long it took; returns its status.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "   ($name: $((SECONDS - start)) s)"
  return "$status"
}

# The preset builds into build-win.
step "configure" cmake --preset mingw-w64
step "build" cmake --build --preset mingw-w64 --target core_tests

# Wine: its own prefix, no messages of its own, no display, no offer to
# install Mono or Gecko, and no sound drivers, so that WinMM lists no MIDI
# device whatever the machine has. The ANSI code page follows the Unix
# locale: Wine takes C.UTF-8 as English (United States), whose code page
# is Windows-1252, which the tests check; its UTF-8 character set lets Wine
# keep any file name on disk. (en_US.UTF-8 gives 1252 too, but Debian does
# not install it by default, and without it Wine cannot write file names
# beyond ASCII.)
export WINEPREFIX="$PWD/$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv=d"
export QUILLON_EXPECT_ACP=1252
WINE_LOCALE=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

stop_wine() { "$WINESERVER" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix" bash -c 'LC_ALL=$3 "$1" wineboot -i >/dev/null 2>&1 && "$2" -w' _ "$WINE" "$WINESERVER" "$WINE_LOCALE"
fi

# The test program reads gm_ccvals.csv by its Unix path, which Wine finds
# on its drive Z: (the Unix root) from a working folder on that drive.
cd "$BUILD"
status=0
step "tests under Wine" env LC_ALL="$WINE_LOCALE" timeout 900 "$WINE" tests/core_tests.exe --gtest_color=no ||
  status=$?
"$WINESERVER" -w >/dev/null 2>&1 || true
trap - EXIT
if [ "$status" -ne 0 ]; then
  echo "core_tests.exe under Wine failed (exit $status)" >&2
  exit 1
fi
