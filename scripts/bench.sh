#!/bin/bash
# Installs what is missing, builds the benchmarks optimised, runs every one
# of them and prints one table of their figures (name, value, unit, target).
# Extra arguments go to every benchmark program (e.g. --benchmark_filter=Loopback).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
if ! command -v python3 >/dev/null; then
  ${SUDO:-} apt-get install -y -qq --no-install-recommends python3-minimal
fi
# The release preset builds into build-bench.
cmake --preset release
cmake --build --preset release

out=build-bench/results
mkdir -p "$out"
rm -f "$out"/*.json
./build-bench/bench/quillon_bench --benchmark_out="$out/core.json" --benchmark_out_format=json "$@"
QT_QPA_PLATFORM=offscreen ./build-bench/bench/quillon_monitor_bench \
  --benchmark_out="$out/monitor.json" --benchmark_out_format=json "$@"
QT_QPA_PLATFORM=offscreen ./build-bench/bench/quillon_verify_bench \
  --benchmark_out="$out/verify.json" --benchmark_out_format=json "$@"
./build-bench/bench/quillon_command_bench --benchmark_out="$out/command.json" --benchmark_out_format=json "$@"
if [ -x build-bench/bench/jack_bench ]; then
  ./build-bench/bench/jack_bench --benchmark_out="$out/jack.json" --benchmark_out_format=json "$@"
fi

echo
echo "== Figures"
python3 bench/report.py "$out"/*.json
