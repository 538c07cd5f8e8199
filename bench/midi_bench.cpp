// Short messages through the port layer and the loopback, from
// TMidiOutput::Send to an input handler: how many per second, and how many
// lost on the way (the target is none, at 100,000 per second or more).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi/loopback/loopback_backend.h"
#include "midi/backends.h"
#include "midi/midi_ports.h"

namespace {

using namespace quillon;

void BM_LoopbackShortMessages(benchmark::State& state) {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(midi::MakeLoopbackBackend());
  midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
  FreeMidiPorts();

  std::atomic<uint64_t> received{0};
  MidiInput().OnMidiData = [&](int, uint8_t, uint8_t, uint8_t) { received.fetch_add(1, std::memory_order_relaxed); };
  MidiInput().Open(0);
  MidiOutput().Open(0);

  const auto count = static_cast<uint64_t>(state.range(0));
  uint64_t sent = 0;
  uint64_t refused = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t before = received.load();
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i) {
      MidiOutput().Send(0, 0xB0, 7, static_cast<uint8_t>(i & 0x7F));
      if (MidiOutput().MidiResult() != 0) ++refused;
    }
    // Wait until everything sent has arrived (or stopped arriving).
    uint64_t last = 0;
    auto lastChange = std::chrono::steady_clock::now();
    while (received.load() - before < count) {
      const uint64_t now = received.load();
      if (now != last) {
        last = now;
        lastChange = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(2)) {
        break;
      }
      std::this_thread::yield();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sent += count;
  }
  MidiOutput().Close(0);
  MidiInput().Close(0);
  const uint64_t got = received.load();
  FreeMidiPorts();
  midi::SetDriver(nullptr);

  state.counters["messages_per_second"] = static_cast<double>(got) / seconds;
  state.counters["lost"] = static_cast<double>(sent - got - refused);
  state.counters["refused_busy"] = static_cast<double>(refused);
}
BENCHMARK(BM_LoopbackShortMessages)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
