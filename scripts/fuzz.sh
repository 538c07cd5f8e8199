#!/bin/bash
# Builds the libFuzzer programs of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs each target for the
# given time on its own corpus in build-fuzz/corpus/<target>, which starts as
# a copy of fuzz/corpus/<target> and keeps what the runs add, so the
# committed corpora stay as they are. Up to FUZZ_JOBS targets (default: the
# number of processors) run at the same time.
#
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
#
# Prints per target the executions, the final coverage and any finding
# (the input is saved in build-fuzz/findings/<target>/); exits non-zero when
# a target found a crash, a leak, a timeout or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL_TARGETS=(fuzz_table_file fuzz_cells fuzz_sysex_hex fuzz_incoming fuzz_midiox fuzz_syx)
SECONDS_PER_TARGET=${1:-60}
if ! [[ "$SECONDS_PER_TARGET" =~ ^[0-9]+$ ]] || [ "$SECONDS_PER_TARGET" -eq 0 ]; then
  echo "usage: $0 [seconds-per-target] [target...]" >&2
  exit 2
fi
shift || true
TARGETS=("$@")
if [ "${#TARGETS[@]}" -eq 0 ]; then TARGETS=("${ALL_TARGETS[@]}"); fi
for t in "${TARGETS[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "unknown target: $t (known: ${ALL_TARGETS[*]})" >&2
    exit 2
  fi
done
JOBS=${FUZZ_JOBS:-$(nproc)}

bash scripts/deps.sh
# clang and its libFuzzer runtime: needed here only.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
missing=()
for p in "${FUZZ_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD=build-fuzz
mkdir -p "$BUILD"
echo "== Build the fuzz targets in $BUILD"
(
  # One configure and build at a time when several runs start together.
  flock 9
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLON_FUZZ=ON -DQUILLON_BUILD_GUI=OFF -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD" --target "${TARGETS[@]}"
) 9>"$BUILD/.fuzz-build.lock"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

run_target() {
  local t=$1
  local corpus="$BUILD/corpus/$t" findings="$BUILD/findings/$t" log="$BUILD/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$BUILD/logs"
  local f
  for f in "fuzz/corpus/$t"/*; do
    if [ ! -e "$corpus/${f##*/}" ]; then cp "$f" "$corpus/"; fi
  done
  local rc=0
  "$BUILD/fuzz/$t" "$corpus" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$BUILD/logs/$t.rc"
}

echo "== Run ${TARGETS[*]} for ${SECONDS_PER_TARGET} s each, $JOBS at a time"
running=0
for t in "${TARGETS[@]}"; do
  rm -f "$BUILD/logs/$t.rc"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
for t in "${TARGETS[@]}"; do
  log="$BUILD/logs/$t.log"
  rc=$(cat "$BUILD/logs/$t.rc" 2>/dev/null || echo 1)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -n 1 || true)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}')
  corp=$(grep -o 'corp: [0-9]*/[0-9A-Za-z]*' <<<"$last" | awk '{print $2}')
  echo "== $t: ${execs:-?} executions, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?} (log $log)"
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "   FINDING (exit code $rc):"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error|artifact_prefix|Test unit written)' "$log" \
      | sed 's/^/   /' || true
  else
    echo "   no finding"
  fi
done
exit "$status"
