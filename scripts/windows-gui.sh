#!/bin/bash
# The whole program for 64-bit Windows, run and tested under Wine:
#  1. Qt for mingw-w64 from Debian's own qt6-base source, built once into a
#     cache folder (scripts/windows-qt.sh; about an hour the first time on
#     2 cores, reused while the version and options match);
#  2. quillon.exe, statically linked (one file), and the tests for Windows;
#  3. under Wine, in a prefix of its own, on a virtual display with the
#     Windows platform plugin: the core tests, every widget test, then the
#     program itself as a user starts it (its window, a screenshot into
#     docs/quillon-windows.png, its registry values read back with
#     `wine reg query` after it was closed);
#  4. one summary line. Exits non-zero when a build, a test or a check fails.
#
#   bash scripts/windows-gui.sh
#
# Run by hand, and before an issue that touches the window is resolved;
# CI does not run it (the first Qt build is too long).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD=$root/build-wingui
started=$SECONDS

bash scripts/deps.sh g++-mingw-w64-x86-64-posix googletest wine64 fonts-wine fonts-liberation2 xvfb xauth \
  x11-utils xdotool imagemagick cmake ninja-build

QT=$(bash scripts/windows-qt.sh | tail -n 1)
[ -f "$QT/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "no Qt for Windows in $QT" >&2; exit 1; }

step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "   ($name: $((SECONDS - start)) s)"
  return "$status"
}

mkdir -p "$BUILD"
# Qt's toolchain file finds Qt and then loads ours, named here so that a
# clone elsewhere than where Qt was built still finds it.
step "configure" cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$QT/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DQUILLON_BUILD_GUI=ON -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=OFF >"$BUILD/configure.log" 2>&1 ||
  { tail -n 40 "$BUILD/configure.log" >&2; exit 1; }
step "build" cmake --build "$BUILD"

# The widget test programs: every executable under tests/ but the core's
# and the probe.
mapfile -t widget_tests < <(find "$BUILD/tests" -maxdepth 1 -name '*_test.exe' | sort)

# Wine as in scripts/windows-test.sh: a prefix of its own, no sound drivers
# (WinMM then lists no device whatever the machine has), C.UTF-8 for
# Windows-1252 as the ANSI code page. The tests own this prefix's registry.
WINE=$(command -v wine64 || command -v wine || true)
[ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
WINESERVER=$(command -v wineserver || true)
[ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv=d"
export QUILLON_EXPECT_ACP=1252 QUILLON_TESTS_OWN_REGISTRY=1
export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

# A virtual display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp -noreset >"$BUILD/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# The pointer in the display's far corner, over no window: a control under
# it would put its hint in the status bar, over the messages the tests read.
xdotool mousemove 1599 899

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix" bash -c '"$1" wineboot -i >/dev/null 2>&1 && "$2" -w' _ "$WINE" "$WINESERVER"
fi
# Windows draw their own frames and captions, as on Windows: Wine's
# desktop in the virtual display, the size of the display. Arial, which
# the window asks for, is the metric-compatible Liberation Sans.
# Wine hands no QT_* variable of the Unix environment to a Windows
# program, so Qt's are the user's environment in the registry: Qt Test
# and the program log to the debugger on Windows unless told to use
# standard error, and under Wine there is no debugger to read them.
reg_add() { "$WINE" reg add "$@" /f >/dev/null 2>&1; }
reg_add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg_add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1600x900
reg_add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans'
reg_add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1
reg_add 'HKCU\Environment' /v QT_ENABLE_HIGHDPI_SCALING /d 0
"$WINESERVER" -w
# Wine's desktop draws the caption buttons with Marlett, which this Wine
# does not find among its own fonts: a copy in the prefix's font folder.
# Only Marlett: with Wine's Tahoma the 13-pixel bold face is drawn like
# the regular one, further from Windows than the system's stand-in.
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# Each test program alone; QTest prints its totals line, GoogleTest its
# PASSED/FAILED lines. The full output goes to the log.
log=$BUILD/wine-tests.log
: >"$log"
passed=0 failed=0 skipped=0 broken=()
run_test() {
  local exe=$1 out status=0
  out=$(cd "$BUILD/tests" && timeout 900 "$WINE" "$exe" "${@:2}" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}") ||
    status=$?
  printf '=== %s (exit %s)\n%s\n' "$(basename "$exe")" "$status" "$out" >>"$log"
  local p=0 f=0 s=0
  if totals=$(grep -a -E '^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' <<<"$out" | tail -n 1); then
    read -r p f s < <(sed -E 's/^Totals: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\1 \2 \3/' <<<"$totals")
  elif grep -a -q -E '^\[  PASSED  \] [0-9]+ test' <<<"$out"; then
    p=$(grep -a -E '^\[  PASSED  \] [0-9]+ test' <<<"$out" | sed -E 's/^\[  PASSED  \] ([0-9]+).*/\1/')
    s=$(grep -a -E '^\[  SKIPPED \] [0-9]+ test' <<<"$out" | sed -E 's/^\[  SKIPPED \] ([0-9]+).*/\1/' || true)
    f=$(grep -a -E '^\[  FAILED  \] [0-9]+ test' <<<"$out" | sed -E 's/^\[  FAILED  \] ([0-9]+).*/\1/' || true)
    s=${s:-0} f=${f:-0}
  fi
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  if [ "$status" -ne 0 ] || [ "$f" -ne 0 ] || [ "$((p + f + s))" -eq 0 ]; then
    broken+=("$(basename "$exe")")
    echo "FAILED: $(basename "$exe") (exit $status); see $log" >&2
  fi
  echo "   $(basename "$exe"): $p passed, $f failed, $s skipped"
}
start=$SECONDS
run_test "$BUILD/tests/core_tests.exe" --gtest_color=no
for t in "${widget_tests[@]}"; do run_test "$t"; done
echo "   (tests under Wine: $((SECONDS - start)) s)"

# The program as a user starts it: from its folder, where the shipped
# table lies beside it. First with no settings: it must leave them in its
# registry key, with their types, when it is closed.
key='HKCU\Software\Orlavent\Velmorin'
caption="Quillon [gm_ccvals.csv]"
probe=$BUILD/tests/window_probe.exe
program_ok=1
# Starts quillon.exe, waits for its window, runs the given command while
# it is shown, then closes it as Windows does and waits for its end.
with_program() {
  (cd "$BUILD" && exec "$WINE" quillon.exe) >>"$BUILD/quillon-wine.log" 2>&1 &
  local app=$! ok=1
  if "$WINE" "$probe" wait "$caption" 60000; then
    "$@" || ok=0
    "$WINE" "$probe" close "$caption" 30000 || ok=0
  else
    ok=0
  fi
  wait "$app" || { echo "quillon.exe exited with $?" >&2; ok=0; }
  "$WINESERVER" -w
  [ "$ok" -eq 1 ]
}
: >"$BUILD/quillon-wine.log"
"$WINE" reg delete "$key" /f >/dev/null 2>&1 || true
with_program true || program_ok=0
echo "   first start: window \"$caption\" shown and closed ($([ "$program_ok" -eq 1 ] && echo ok || echo FAILED))"

# What the program left in the registry, with the types Windows reports.
registry=$("$WINE" reg query "$key" 2>/dev/null | tr -d '\r')
echo "$registry" | sed 's/^/   /'
values=0
for v in MainFormTop MainFormLeft MainFormHeight MonitorFormTop MonitorFormLeft MonitorFormHeight; do
  grep -q -E "^ +$v +REG_DWORD +0x[0-9a-f]+" <<<"$registry" && values=$((values + 1)) ||
    { echo "registry: $v is missing or not a REG_DWORD" >&2; program_ok=0; }
done
grep -q -E '^ +LastCCtable +REG_SZ +gm_ccvals.csv$' <<<"$registry" && values=$((values + 1)) ||
  { echo "registry: LastCCtable is missing or not the REG_SZ gm_ccvals.csv" >&2; program_ok=0; }

# Then with both windows placed side by side through those values, for
# the picture; the program reads them at start and writes them back.
reg_add "$key" /v MainFormLeft /t REG_DWORD /d 0
reg_add "$key" /v MainFormTop /t REG_DWORD /d 0
reg_add "$key" /v MonitorFormLeft /t REG_DWORD /d 910
reg_add "$key" /v MonitorFormTop /t REG_DWORD /d 0
picture() {
  sleep 3  # both windows painted
  mkdir -p "$root/docs"
  import -display "$DISPLAY" -window root "$root/docs/quillon-windows.png"
}
if with_program picture; then
  echo "   second start: screenshot in docs/quillon-windows.png"
else
  program_ok=0
fi
"$WINE" reg query "$key" /v MonitorFormLeft 2>/dev/null | grep -q -E 'REG_DWORD +0x38e' ||
  { echo "registry: MonitorFormLeft did not keep the placement it was started with" >&2; program_ok=0; }

size=$(stat -c %s "$BUILD/quillon.exe")
# One file: the DLLs it imports are the system's, none of the compiler's
# runtime (lib*.dll) or of Qt.
dlls=$(x86_64-w64-mingw32-objdump -p "$BUILD/quillon.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
foreign=$(grep -E '^(lib|qt)' <<<"$dlls" || true)
[ -z "$foreign" ] || { echo "quillon.exe needs DLLs beside it: $foreign" >&2; program_ok=0; }
echo "   quillon.exe imports: $(tr '\n' ' ' <<<"$dlls")"

status=0
[ "${#broken[@]}" -eq 0 ] || status=1
[ "$program_ok" -eq 1 ] || status=1
echo "windows-gui: quillon.exe $((size / 1048576)) MiB, static; tests under Wine: $passed passed, $failed failed," \
  "$skipped skipped in $((${#widget_tests[@]} + 1)) programs${broken:+ (failed: ${broken[*]})};" \
  "window $([ "$program_ok" -eq 1 ] && echo opened and closed || echo FAILED), registry values $values/7;" \
  "$((SECONDS - started)) s"
exit "$status"
