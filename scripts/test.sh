#!/bin/bash
# Installs what is missing, builds everything and runs every test.
#   --quick   the Debug build and its suite only (the edit-test loop); the
#             sanitizer builds and the Windows step are left out.
# The build configurations are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh

# Each step prints its heading and, once it passed, its duration.
step() {
  step_name=$1
  step_start=$SECONDS
  echo "== $step_name"
}
step_done() {
  echo "== $step_name: $((SECONDS - step_start)) s"
}

step "Build and run the test suite"
cmake --preset debug
cmake --build --preset debug
(cd build-test && ctest --output-on-failure -j2)
step_done

if [ "$quick" -eq 1 ]; then
  echo "== --quick: the sanitizer builds and the Windows step are left out"
  exit 0
fi

# The whole suite, core and widget tests, under AddressSanitizer (with
# LeakSanitizer at the end of each program) and UndefinedBehaviorSanitizer:
# any report ends the program with an error, so its test fails. No leak is
# suppressed: Qt under the offscreen platform leaves none that LeakSanitizer
# reports.
step "ASan+UBSan"
asan_env=(
  ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1"
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
)
cmake --preset asan
# The build runs the test programs to list their tests: sanitized too.
env "${asan_env[@]}" cmake --build --preset asan
echo "ASan+UBSan: without the JACK server tests JackTest.* (they run in the normal step):" \
  "against the uninstrumented JACK server they lose messages when the slowed, instrumented" \
  "side is starved by the tests running beside them"
(cd build-asan && env "${asan_env[@]}" ctest --output-on-failure -j2 -E '^JackTest[.]')
step_done

# The threaded tests: the port layer, the router, the input buffers, the incoming
# queue, the simulated device and Verify against it, and the monitor hand-off
# and the end of the program under a flood (the whole monitor window test). Any report ends the program with exit code 66. Qt is not
# instrumented; tests/tsan.supp explains the Qt libraries it names.
step "TSan"
cmake --preset tsan
cmake --build --preset tsan --target core_tests monitor_form_test
tsan_options="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
TSAN_OPTIONS="$tsan_options abort_on_error=1" \
  ./build-tsan/tests/core_tests --gtest_filter='PortLayerTest.*:PortRouterTest.*:InputBufferQueueTest.*:IncomingQueue.*:SimulatedDevice*:VerifyDeviceTest.*:LinkTestInProcess.*'
# Without abort_on_error: with it, Qt Test's handler of SIGABRT hung until
# its watchdog ended the program 300 s later.
TSAN_OPTIONS="$tsan_options" QTEST_DISABLE_STACK_DUMP=1 \
  QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 \
  timeout 600 ./build-tsan/tests/monitor_form_test
step_done

echo "== Windows (mingw-w64, Wine)"
windows_start=$SECONDS
bash scripts/windows-test.sh
echo "== Windows (mingw-w64, Wine): $((SECONDS - windows_start)) s"
