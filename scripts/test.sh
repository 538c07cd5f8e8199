#!/bin/bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS" \
  -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j2
