#!/bin/bash
# Checks that the plain C++ and Windows-specific sources of the core library
# compile for Windows: a syntax and type check with the mingw-w64 cross
# compiler (nothing is linked or run). Installs the compiler when missing.
# Exits non-zero when any file fails to compile.
set -uo pipefail

cd "$(dirname "$0")/.."

CXX=x86_64-w64-mingw32-g++-posix
PACKAGE=g++-mingw-w64-x86-64

if ! command -v "$CXX" >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing $PACKAGE"
  if ! $SUDO apt-get install -y -qq --no-install-recommends "$PACKAGE"; then
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "$PACKAGE" || {
      echo "check-windows-build: could not install $PACKAGE" >&2
      exit 2
    }
  fi
fi

SOURCES=(
  src/platform/*.cpp
  src/table/convert.cpp src/table/table_grid.cpp src/table/param_table.cpp src/table/table_file.cpp
  src/midi/driver.cpp src/midi/byte_stream.cpp src/midi/winmm/winmm_backend.cpp
  src/midi/loopback/loopback_backend.cpp src/midi/input_buffer_queue.cpp src/midi/midi_ports.cpp src/midi/sysex_hex.cpp
)
FLAGS=(-std=c++20 -fsyntax-only -Wall -Wextra -I src)

checked=0
failed=()
skipped=()
for f in "${SOURCES[@]}"; do
  if [ ! -f "$f" ]; then
    skipped+=("$f")
    continue
  fi
  checked=$((checked + 1))
  if "$CXX" "${FLAGS[@]}" "$f"; then
    echo "ok      $f"
  else
    echo "FAILED  $f"
    failed+=("$f")
  fi
done

for f in "${skipped[@]}"; do echo "skipped $f (does not exist yet)"; done
echo "$CXX: $checked checked, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ "${#failed[@]}" -eq 0 ]
