#!/bin/bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

echo "== Build and run the test suite"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS" \
  -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
cmake --build build-test
(cd build-test && ctest --output-on-failure -j2)

echo "== The threaded tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DQUILLON_BUILD_GUI=OFF -DQUILLON_BUILD_TESTS=ON
cmake --build build-tsan --target core_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1" \
  ./build-tsan/tests/core_tests --gtest_filter='PortLayerTest.*'
