#!/bin/bash
# Installs what is missing, builds Quillon and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_TESTS=OFF
cmake --build build

# On its first start the program opens the table it ships (beside it in
# build/), whatever the working folder.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Quillon under Xvfb (a virtual X server, so the window is not visible)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./build/quillon "$@"
fi
exec ./build/quillon "$@"
