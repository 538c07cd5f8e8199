// From SetRowValue to the driver's short-message call: one controller and
// one NRPN triple (without its pause), fanned out to 1 and to 8 outputs.
#include <benchmark/benchmark.h>

#include <atomic>

#include "midi/backends.h"
#include "midi/midi_ports.h"
#include "table/transmission.h"

namespace {

using namespace quillon;

// Times a change of a row's value all the way down to an output driver that only counts its calls,
// so the figure holds the program's own work and no device's. The shared runner installs the
// counting driver, opens the wanted number of outputs, builds one table row with its record, and
// then sets a new value in each iteration. The messages pass through the fan-out to the port layer
// and on to the counting outputs. The global counter is cleared before the timed loop and read
// after it.
std::atomic<uint64_t> gDriverCalls{0};

// Outputs whose driver call only counts.
class CountingOut : public midi::OutPort {
 public:
  midi::MMRESULT ShortMsg(uint32_t) override {
    // Relaxed order is enough, since the counter guards no other data and only its total is read.
    gDriverCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  midi::MMRESULT PrepareHeader(midi::MidiHdr*) override { return 0; }
  midi::MMRESULT UnprepareHeader(midi::MidiHdr*) override { return 0; }
  midi::MMRESULT LongMsg(midi::MidiHdr*) override { return 0; }
  midi::MMRESULT Reset() override { return 0; }
  midi::MMRESULT Close() override { return 0; }
};

class CountingBackend : public midi::Backend {
 public:
  const char* ShortName() const override { return "counting"; }
  // Eight devices, so that the larger run can open outputs 0 to 7.
  uint32_t OutGetNumDevs() override { return 8; }
  uint32_t InGetNumDevs() override { return 0; }
  midi::MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override {
    name = "Out " + std::to_string(id);
    return 0;
  }
  midi::MMRESULT InGetDevCaps(uint32_t, std::string&) override { return midi::MMSYSERR_BADDEVICEID; }
  midi::MMRESULT OutOpen(uint32_t, std::unique_ptr<midi::OutPort>& port) override {
    port = std::make_unique<CountingOut>();
    return 0;
  }
  midi::MMRESULT InOpen(uint32_t, midi::MidiInProc, uintptr_t, std::unique_ptr<midi::InPort>&) override {
    return midi::MMSYSERR_BADDEVICEID;
  }
};

// The port layer's outputs, the first `ticked` of them ticked; the log line
// is formed as the monitor forms it, the pause skipped.
class PortOutputs : public OutputFanOut {
 public:
  explicit PortOutputs(int ticked) : ticked_(ticked) {}
  int OutputCount() const override { return MidiOutput().Count(); }
  bool Ticked(int i) const override { return i < ticked_; }
  // An empty result means that the message went out; otherwise the caller gets the port layer's
  // last error text for that output.
  std::optional<std::string> Send(int i, uint8_t s, uint8_t d1, uint8_t d2) override {
    if (MidiOutput().Send(i, s, d1, d2) == midi::MMSYSERR_NOERROR) return std::nullopt;
    return MidiOutput().LastSendError(i);
  }
  void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
  void LogNotSent(int, std::string_view) override {}
  void Pause(unsigned) override {}

 private:
  int ticked_;
};

void SetRowValueToDriver(benchmark::State& state, const TableGrid::Row& row) {
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(std::make_unique<CountingBackend>());
  midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
  FreeMidiPorts();
  const int ticked = static_cast<int>(state.range(0));
  for (int i = 0; i < ticked; ++i) MidiOutput().Open(i);
  PortOutputs outputs(ticked);
  TableGrid grid(2);
  grid.RowCells(1) = row;
  SgItems items;
  RebuildRecords(grid, items);
  gDriverCalls = 0;
  int32_t v = 0;
  for (auto _ : state) {
    v = (v + 1) & 0x7F;
    // The value passed always differs from the record's: v runs 1, 2 and on to 127, then 0 again,
    // and where the record already holds v, the next value goes instead.
    SetRowValue(grid, items, 1, v == items[1].value ? (v + 1) & 0x7F : v, outputs, 0);
  }
  state.counters["driver_calls_per_change"] =
      static_cast<double>(gDriverCalls.load()) / static_cast<double>(state.iterations());
  // Outputs are closed and the ports freed while the driver they were opened on is still
  // installed; only then is it removed.
  for (int i = 0; i < ticked; ++i) MidiOutput().Close(i);
  FreeMidiPorts();
  midi::SetDriver(nullptr);
}

void BM_SetRowValueController(benchmark::State& state) {
  SetRowValueToDriver(state, {"CC", "7", "Volume", "0", "Track", "127", ""});
}
BENCHMARK(BM_SetRowValueController)->Arg(1)->Arg(8);

void BM_SetRowValueNrpnTriple(benchmark::State& state) {
  SetRowValueToDriver(state, {"NRPN", "$0768", "Cutoff", "0", "Track", "127", ""});
}
BENCHMARK(BM_SetRowValueNrpnTriple)->Arg(1)->Arg(8);

}  // namespace
