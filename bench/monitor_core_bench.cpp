// The monitor's per-message helpers under a flood: the RPN/NRPN decoder fed
// with controllers and clock, the filter check, the time stamp; and reading
// a SysEx file of one 1 MB message; a keystroke into a pane of a million
// lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "monitor/line_store.h"
#include "monitor/message_filter.h"
#include "monitor/parameter_decoder.h"
#include "monitor/syx_file.h"
#include "monitor/timestamp.h"

namespace {

using namespace quillon;

// NRPN settings (99, 98, 6, 38) on four channels with clock between, one
// message per iteration, 20 microseconds apart (50,000 per second).
void BM_ParameterDecoderFlood(benchmark::State& state) {
  static constexpr uint8_t kControllers[] = {99, 98, 6, 38};
  ParameterDecoder decoder;
  auto when = MonitorClock::now();
  uint64_t i = 0, lines = 0;
  for (auto _ : state) {
    when += std::chrono::microseconds(20);
    const uint8_t status = i % 5 == 4 ? 0xF8 : static_cast<uint8_t>(0xB0 | (i / 5) % 4);
    const ParameterStep step = decoder.Feed(0, status, kControllers[i % 4], static_cast<uint8_t>(i & 0x7F), when);
    lines += step.released.size() + (step.completed ? 1 : 0);
    ++i;
  }
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterDecoderFlood);

void BM_FilterShows(benchmark::State& state) {
  MessageKindSet shown;
  shown.Set(MessageKind::kClockAndRealTime, false);
  uint32_t status = 0x80, count = 0;
  for (auto _ : state) {
    count += shown.Shows(static_cast<uint8_t>(status));
    status = status == 0xFF ? 0x80 : status + 1;
  }
  benchmark::DoNotOptimize(count);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterShows);

// Time stamps 20 microseconds apart, as a flood asks for them.
void BM_Timestamp(benchmark::State& state) {
  TimestampFormatter formatter;
  auto when = std::chrono::system_clock::now();
  for (auto _ : state) {
    when += std::chrono::microseconds(20);
    benchmark::DoNotOptimize(formatter.Format(when));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Timestamp);

void BM_ParseSysExFileOneMegabyte(benchmark::State& state) {
  std::string bytes(1 << 20, '\x55');
  bytes.front() = '\xF0';
  bytes.back() = '\xF7';
  for (auto _ : state) benchmark::DoNotOptimize(ParseSysExFile(bytes, "big.syx"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseSysExFileOneMegabyte)->Unit(benchmark::kMillisecond);

// One keystroke into a pane of a million lines at the line given: a
// character typed, then deleted again by the next iteration. An edit stores
// only the lines it touches anew, so the first line costs no more than the
// last.
void BM_LineStoreKeystroke(benchmark::State& state) {
  LineStore store;
  for (int i = 0; i < 1'000'000; ++i) store.Append("[#0] B0 07 " + std::to_string(10 + i % 90) + " (Controller)");
  const LinePosition at{static_cast<size_t>(state.range(0)), 4};
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      store.Replace(at, {at.line, at.column + 1}, "");
    } else {
      store.Replace(at, at, "x");
    }
    typed = !typed;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineStoreKeystroke)->Arg(0)->Arg(999'990)->Unit(benchmark::kMicrosecond);

}  // namespace
