#!/bin/bash
# Installs what is missing, builds the benchmarks optimised and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON -DQUILLON_BUILD_GUI=ON
cmake --build build-bench
./build-bench/bench/quillon_bench "$@"
QT_QPA_PLATFORM=offscreen ./build-bench/bench/quillon_monitor_bench "$@"
