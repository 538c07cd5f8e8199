// JACK MIDI through the JACK backend, against a JACK server of its own
// started like the tests' one (tests/midi/jack_server.sh: dummy driver,
// 48 kHz, 256 frames a cycle, real-time where allowed):
//
// - BM_JackShortMessages: short messages per second from our JACK output to
//   our JACK input, and how many were lost or came out of order (must be 0).
// - BM_JackMidiseq48k: jack_midiseq plays one event every sample (48,000
//   events per second, see midiseq_pattern.h) into our JACK input and into
//   an independent listener (a JACK client of the benchmark's own) for 60
//   seconds (QUILLON_BENCH_MIDISEQ_SECONDS changes that). What we received
//   is compared, event for event, with what the listener heard over the
//   same stretch, and each stream's breaks of the pattern are counted, with
//   the ones away from any xrun. Who was late, when the graph was, shows
//   in three measures: the server's own reports of late clients (ours, the
//   listener, jack_midiseq), each process callback's time on JACK's clock
//   (mean, longest, and callbacks late for their cycle), and the cycles
//   whose buffer jack_midiseq began to rewrite while a reader still read it.
// - BM_JackLinkLatency (jack_link_latency.cpp): the Link Test's latency
//   median and p95 through a pass-through client beside those of
//   jack_midi_latency_test through the same client.

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "jack_link_latency.h"
#include "midi/driver.h"
#include "midi/input_delivery.h"
#include "midi/jack/jack_backend.h"
#include "midi/midi_bytes.h"
#include "midiseq_pattern.h"
#include "support/jack_support.h"

namespace {

using namespace quillon::midi;
using namespace quillon::bench;
using namespace std::chrono_literals;
using quillon::test::ChildProcess;
using quillon::test::Clock;
using quillon::test::FindDevice;
using quillon::test::Unique;
using quillon::test::WaitFor;

// The name of the benchmark's JACK server (set by main).
std::string gServerName;

// A JACK client of the benchmark's own: a silent output ("src") and an
// input nobody reads ("sink"), so that our ports have something to open
// on; an input ("listen") that records, as an independent listener, the
// pattern position of every event JACK delivered to it (see Position) and
// when it came; the server's xruns and when they came; and how its own
// process callback kept time, measured as our client measures its own.
class Hub {
 public:
  explicit Hub(const std::string& name) : name_(name), base_(Clock::now()) {
    xrunsMs_.assign(kMaxXRunTimes, 0);
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    src_ = jack_port_register(client_, "src", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_port_register(client_, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    listen_ = jack_port_register(client_, "listen", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Hub::Process, this);
    jack_set_xrun_callback(client_, &Hub::XRun, this);
    jack_activate(client_);
  }
  ~Hub() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  bool Ok() const { return client_ != nullptr; }
  const std::string& Name() const { return name_; }
  uint64_t XRuns() const { return xruns_.load(); }
  // Milliseconds since the hub began, the clock of every time it keeps.
  uint32_t MsSince(Clock::time_point t) const {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t - base_).count());
  }
  // The times of the xruns so far (the first kMaxXRunTimes).
  std::vector<uint32_t> XRunTimes() const {
    return {xrunsMs_.begin(), xrunsMs_.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(XRuns(), kMaxXRunTimes))};
  }

  // Preallocates the record of the listening input (before activation of
  // the source it listens to).
  void Record(size_t capacity) {
    heard_.assign(capacity, 0);
    heardMs_.assign(capacity, 0);
  }
  size_t HeardCount() const { return heardCount_.load(std::memory_order_acquire); }
  const std::vector<uint8_t>& Heard() const { return heard_; }
  const std::vector<uint32_t>& HeardMs() const { return heardMs_; }

  // The listener's callbacks, as JackCycleStats counts ours.
  JackCycleStats Timing() const {
    JackCycleStats t;
    t.cycles = cycles_.load();
    t.lateCycles = late_.load();
    t.longestCallbackUs = longestUs_.load();
    t.callbackUsTotal = totalUs_.load();
    t.tornCycles = torn_.load();
    return t;
  }

  // Connects and waits until the connection stands.
  bool Connect(const std::string& from, const std::string& to) {
    return quillon::test::ConnectPorts(client_, from, to);
  }

 private:
  static constexpr size_t kMaxXRunTimes = 1 << 16;

  // JACK's process thread.
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Hub*>(arg);
    const jack_time_t begin = jack_get_time();
    const jack_nframes_t cycle = jack_last_frame_time(self->client_);
    const uint32_t now = self->MsSince(Clock::now());
    jack_midi_clear_buffer(jack_port_get_buffer(self->src_, frames));
    void* in = jack_port_get_buffer(self->listen_, frames);
    const uint32_t n = jack_midi_get_event_count(in);
    size_t count = self->heardCount_.load(std::memory_order_relaxed);
    uint32_t read = 0;
    for (; read < n && count < self->heard_.size(); ++read) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, in, read) != 0) break;
      self->heardMs_[count] = now;
      self->heard_[count++] = Position(ev.size > 0 ? ev.buffer[0] : 0, ev.size > 1 ? ev.buffer[1] : 0xFF);
    }
    self->heardCount_.store(count, std::memory_order_release);
    if (read < n && count < self->heard_.size()) self->torn_.fetch_add(1);
    if (n > 0 && jack_midi_get_event_count(in) != n) self->torn_.fetch_add(1);
    // Timed as JackHost times our client's callback.
    const jack_time_t end = jack_get_time();
    const uint64_t us = end > begin ? end - begin : 0;
    self->cycles_.fetch_add(1);
    self->totalUs_.fetch_add(us);
    if (us > self->longestUs_.load()) self->longestUs_.store(us);
    if (jack_last_frame_time(self->client_) != cycle || (self->haveLast_ && cycle == self->lastCycle_)) {
      self->late_.fetch_add(1);
    }
    self->lastCycle_ = cycle;
    self->haveLast_ = true;
    return 0;
  }
  // JACK's notification thread.
  static int XRun(void* arg) {
    auto* self = static_cast<Hub*>(arg);
    const uint64_t n = self->xruns_.load();
    if (n < kMaxXRunTimes) self->xrunsMs_[n] = self->MsSince(Clock::now());
    self->xruns_.store(n + 1);
    return 0;
  }
  std::string name_;
  const Clock::time_point base_;
  jack_client_t* client_ = nullptr;
  jack_port_t* src_ = nullptr;
  jack_port_t* listen_ = nullptr;
  std::atomic<uint64_t> xruns_{0};
  std::vector<uint32_t> xrunsMs_;
  std::vector<uint8_t> heard_;
  std::vector<uint32_t> heardMs_;
  std::atomic<size_t> heardCount_{0};
  std::atomic<uint64_t> cycles_{0}, late_{0}, longestUs_{0}, totalUs_{0}, torn_{0};
  jack_nframes_t lastCycle_ = 0;  // the process thread only
  bool haveLast_ = false;
};

// ---- our output to our input ----

struct SequenceReceiver {
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> outOfOrder{0};
  uint32_t next = 0;  // delivery thread only

  static uint32_t Encode(uint32_t i) {
    return PackShortMessage(static_cast<uint8_t>(0xB0 | ((i >> 14) & 0x0F)), (i >> 7) & 0x7F, i & 0x7F);
  }
  // Delivery thread.
  static void Proc(InPort*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* self = reinterpret_cast<SequenceReceiver*>(instance);
    if (msg != MIM_DATA) return;
    if (static_cast<uint32_t>(param1) != Encode(self->next)) self->outOfOrder.fetch_add(1);
    self->next = (self->next + 1) & 0x3FFFF;
    self->received.fetch_add(1, std::memory_order_release);
  }
};

void BM_JackShortMessages(benchmark::State& state) {
  auto backend = MakeJackBackend();
  Hub hub(Unique("qbench-hub"));
  uint32_t outId = 0, inId = 0;
  if (!hub.Ok() || !FindDevice(*backend, true, hub.Name() + ":sink", outId) ||
      !FindDevice(*backend, false, hub.Name() + ":src", inId)) {
    state.SkipWithError("no JACK server or hub");
    return;
  }
  std::unique_ptr<OutPort> out;
  std::unique_ptr<InPort> in;
  SequenceReceiver receiver;
  std::string outName, inName;
  if (backend->OutOpen(outId, out) != MMSYSERR_NOERROR ||
      backend->InOpen(inId, &SequenceReceiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in) != MMSYSERR_NOERROR ||
      !GetJackPortName(out.get(), outName) || !GetJackPortName(in.get(), inName) ||
      !hub.Connect(outName, inName) || in->Start() != MMSYSERR_NOERROR) {
    state.SkipWithError("could not open and connect our ports");
    return;
  }
  const auto count = static_cast<uint32_t>(state.range(0));
  uint64_t sent = 0, failed = 0;
  uint32_t sequence = 0;
  const uint64_t xrunsBefore = hub.XRuns();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
      if (out->ShortMsg(SequenceReceiver::Encode(sequence)) != MMSYSERR_NOERROR) ++failed;
      sequence = (sequence + 1) & 0x3FFFF;
      ++sent;
    }
    WaitFor([&] { return receiver.received.load(std::memory_order_acquire) >= sent; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::this_thread::sleep_for(50ms);
  in->Stop();
  in->Reset();
  in->Close();
  out->Close();
  InputStats stats;
  GetInputStats(in.get(), stats);
  const uint64_t received = receiver.received.load();
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["lost"] = static_cast<double>(sent - std::min(sent, received));
  state.counters["out_of_order"] = static_cast<double>(receiver.outOfOrder.load());
  state.counters["send_errors"] = static_cast<double>(failed);
  state.counters["ring_drops"] = static_cast<double>(stats.droppedRingFull);
  state.counters["xruns"] = static_cast<double>(hub.XRuns() - xrunsBefore);
}
BENCHMARK(BM_JackShortMessages)->Arg(20000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- jack_midiseq into our input ----

struct PatternReceiver {
  std::vector<uint8_t> events;    // preallocated; delivery thread only
  std::vector<uint32_t> timesMs;  // each event's time stamp (ms since Start)
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> foreign{0};  // events that are not of the pattern

  // Delivery thread.
  static void Proc(InPort*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    auto* self = reinterpret_cast<PatternReceiver*>(instance);
    if (msg != MIM_DATA) return;
    const auto m = static_cast<uint32_t>(param1);
    const uint8_t e = PackedData2(m) == 64 ? Position(PackedStatus(m), PackedData1(m)) : kForeign;
    if (e == kForeign) self->foreign.fetch_add(1);
    const uint64_t n = self->received.load(std::memory_order_relaxed);
    if (n < self->events.size()) {
      self->events[n] = e;
      self->timesMs[n] = static_cast<uint32_t>(param2);
    }
    self->received.store(n + 1, std::memory_order_release);
  }
};

int MidiseqSeconds() {
  const char* s = std::getenv("QUILLON_BENCH_MIDISEQ_SECONDS");
  const int v = s != nullptr ? std::atoi(s) : 60;
  return v > 0 ? v : 60;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// A break within this of an xrun counts as the xrun's (the server reports
// an xrun to the clients a few cycles of 5.3 ms after it).
constexpr uint32_t kXRunWindowMs = 25;

void BM_JackMidiseq48k(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const size_t capacity = static_cast<size_t>(seconds + 5) * 48000;
  auto backend = MakeJackBackend();
  Hub hub(Unique("qbench-hub"));
  hub.Record(capacity);
  const std::string seqName = Unique("qbench-seq");
  std::vector<std::string> argv = {"jack_midiseq", seqName};
  for (auto& a : MidiseqArguments()) argv.push_back(std::move(a));
  ChildProcess seq(argv);
  uint32_t inId = 0;
  PatternReceiver receiver;
  receiver.events.assign(capacity, 0);
  receiver.timesMs.assign(capacity, 0);
  std::unique_ptr<InPort> in;
  std::string inName;
  if (!hub.Ok() || !seq.Running() || !FindDevice(*backend, false, seqName + ":out", inId) ||
      !hub.Connect(seqName + ":out", hub.Name() + ":listen") ||
      backend->InOpen(inId, &PatternReceiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in) != MMSYSERR_NOERROR ||
      !GetJackPortName(in.get(), inName)) {
    seq.Stop();
    state.SkipWithError("could not start jack_midiseq or open our input on it");
    return;
  }
  const std::string ourClient = inName.substr(0, inName.find(':'));
  const std::string logPath = quillon::test::JackServerLogPath(gServerName);
  const uint64_t xrunsBefore = hub.XRuns();
  const size_t logBefore = ReadFile(logPath).size();
  size_t heardAtStart = 0;
  uint32_t startMs = 0;  // on the hub's clock
  for (auto _ : state) {
    const auto start = Clock::now();
    heardAtStart = hub.HeardCount();
    startMs = hub.MsSince(start);
    in->Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    in->Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::this_thread::sleep_for(100ms);
  InputStats stats;
  GetInputStats(in.get(), stats);
  JackCycleStats ourTiming;
  GetJackCycleStats(in.get(), ourTiming);
  const JackCycleStats listenerTiming = hub.Timing();
  in->Reset();
  in->Close();
  seq.Stop();
  const std::string log = ReadFile(logPath);

  // What jack_midiseq played while we listened, as the independent
  // listener heard it: our events must be exactly that stretch of it.
  const size_t ours = std::min<size_t>(receiver.received.load(), capacity);
  const Comparison c = Compare(hub.Heard(), hub.HeardCount(), receiver.events, ours, heardAtStart);
  state.counters["received"] = static_cast<double>(receiver.received.load());
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(receiver.received.load()), benchmark::Counter::kIsRate);
  state.counters["expected"] = c.aligned ? static_cast<double>(c.span) : -1.0;
  state.counters["lost"] = c.aligned ? static_cast<double>(c.lost) : -1.0;
  state.counters["extra"] = c.aligned ? static_cast<double>(c.extra) : -1.0;
  // Every event that differs from the listener (lost or extra); -1 when the
  // two could not be lined up.
  state.counters["gap_events"] = c.aligned ? static_cast<double>(c.lost + c.extra) : -1.0;

  // Breaks of the pattern, ours against the listener's over the same
  // stretch, and those with no xrun near (our times moved onto the hub's
  // clock).
  const std::vector<uint32_t> xrunTimes = hub.XRunTimes();
  const std::vector<size_t> ourBreaks = PatternBreaks(receiver.events, 0, ours);
  std::vector<uint32_t> ourTimes(receiver.timesMs.begin(), receiver.timesMs.begin() + static_cast<std::ptrdiff_t>(ours));
  for (auto& t : ourTimes) t += startMs;
  state.counters["breaks_ours"] = static_cast<double>(ourBreaks.size());
  state.counters["breaks_ours_away_from_xruns"] =
      static_cast<double>(BreaksAwayFromXRuns(ourBreaks, ourTimes, xrunTimes, kXRunWindowMs));
  if (c.aligned) {
    const std::vector<size_t> listenerBreaks = PatternBreaks(hub.Heard(), c.start, c.span);
    state.counters["breaks_listener"] = static_cast<double>(listenerBreaks.size());
    state.counters["breaks_listener_away_from_xruns"] =
        static_cast<double>(BreaksAwayFromXRuns(listenerBreaks, hub.HeardMs(), xrunTimes, kXRunWindowMs));
    // Our breaks beyond the listener's: at most 0.
    state.counters["breaks_excess"] =
        static_cast<double>(ourBreaks.size()) - static_cast<double>(listenerBreaks.size());
  } else {
    state.counters["breaks_listener"] = -1.0;
    state.counters["breaks_listener_away_from_xruns"] = -1.0;
    state.counters["breaks_excess"] = static_cast<double>(ourBreaks.size());
  }
  state.counters["foreign"] = static_cast<double>(receiver.foreign.load());
  state.counters["ring_drops"] = static_cast<double>(stats.droppedRingFull);
  state.counters["xruns"] = static_cast<double>(hub.XRuns() - xrunsBefore);

  // Who was late: the server's reports of each client while we listened
  // (-1 without the server's output)...
  const bool haveLog = !log.empty();
  const auto late = [&](const std::string& client) {
    return haveLog ? static_cast<double>(ServerLateReports(log, logBefore, client)) : -1.0;
  };
  state.counters["server_late_ours"] = late(ourClient);
  state.counters["server_late_listener"] = late(hub.Name());
  state.counters["server_late_midiseq"] = late(seqName);
  // ...each callback's own time on JACK's clock, and the cycles whose
  // buffer jack_midiseq began to rewrite while it was read.
  const auto mean = [](const JackCycleStats& t) {
    return t.cycles > 0 ? static_cast<double>(t.callbackUsTotal) / static_cast<double>(t.cycles) : 0.0;
  };
  state.counters["callback_mean_us_ours"] = mean(ourTiming);
  state.counters["callback_max_us_ours"] = static_cast<double>(ourTiming.longestCallbackUs);
  state.counters["late_cycles_ours"] = static_cast<double>(ourTiming.lateCycles);
  state.counters["torn_cycles_ours"] = static_cast<double>(ourTiming.tornCycles);
  state.counters["callback_mean_us_listener"] = mean(listenerTiming);
  state.counters["callback_max_us_listener"] = static_cast<double>(listenerTiming.longestCallbackUs);
  state.counters["late_cycles_listener"] = static_cast<double>(listenerTiming.lateCycles);
  state.counters["torn_cycles_listener"] = static_cast<double>(listenerTiming.tornCycles);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string server = Unique("quillon-bench");
  gServerName = server;
  if (!quillon::test::StartJackServer(server)) {
    std::fprintf(stderr, "jack_bench: could not start a JACK server\n");
    return 1;
  }
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  benchmark::RegisterBenchmark("BM_JackMidiseq48k", &BM_JackMidiseq48k)
      ->Arg(MidiseqSeconds())
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);

  benchmark::RegisterBenchmark("BM_JackLinkLatency", &quillon::bench::BM_JackLinkLatency)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);

  int rc = 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    rc = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  if (!quillon::test::StopJackServer(server)) rc = 1;
  return rc;
}
