// JACK MIDI through the JACK backend, against a JACK server of its own
// started like the tests' one (tests/midi/jack_server.sh: dummy driver,
// 48 kHz, 256 frames a cycle, real-time where allowed):
//
// - BM_JackShortMessages: short messages per second from our JACK output to
//   our JACK input, and how many were lost or came out of order (must be 0).
// - BM_JackMidiseq48k: jack_midiseq plays one event every sample (48,000
//   events per second) into our JACK input for 60 seconds
//   (QUILLON_BENCH_MIDISEQ_SECONDS changes that); counts what arrived against
//   what was played.
//
// jack_midiseq NAME LOOP [START NOTE LENGTH]... plays, in a loop of LOOP
// samples, each note on at START and off at START + LENGTH. The classic
// `jack_midiseq NAME 24000 0 60 8000` is one note on and one note off per
// 24,000 samples: 4 events per second at 48 kHz. Here every note lasts one
// sample and the next starts right after it: note j on at sample 2j, off at
// 2j + 1, 381 notes in a loop of 762 samples, so an event on every sample,
// 48,000 per second. The notes run through 3 blocks of 127 pitches, block s
// stepping by s (0, s, 2s, ... mod 127): no two neighbours repeat within the
// loop, so any stretch of events shows where in the loop it is, and every
// gap or repeat shorter than half the loop (381 events, more than a cycle
// of 256) is seen. (jack_midiseq checks every note on every sample, so a
// longer loop costs it CPU time.)
//
// What we received is compared, event for event, with what an independent
// JACK client connected to the same port heard over the same stretch.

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
#include <thread>
#include <unordered_map>
#include <vector>

#include "midi/driver.h"
#include "midi/input_delivery.h"
#include "midi/jack/jack_backend.h"
#include "midi/midi_bytes.h"
#include "support/jack_support.h"

namespace {

using namespace quillon::midi;
using namespace std::chrono_literals;
using quillon::test::ChildProcess;
using quillon::test::Clock;
using quillon::test::FindDevice;
using quillon::test::Unique;
using quillon::test::WaitFor;

// The jack_midiseq pattern (see above).
constexpr uint32_t kPitches = 127;
constexpr uint32_t kBlocks = 3;
constexpr uint32_t kNotes = kPitches * kBlocks;
constexpr uint32_t kLoop = 2 * kNotes;  // samples (and events) per loop
constexpr uint8_t kForeign = 0xFF;

uint8_t PatternPitch(uint32_t j) { return static_cast<uint8_t>(((j % kPitches) * (j / kPitches + 1)) % kPitches); }

// An event as a byte: 2 * pitch + (note off), or kForeign.
uint8_t Position(uint8_t status, uint8_t note) {
  if ((status != 0x90 && status != 0x80) || note >= kPitches) return kForeign;
  return static_cast<uint8_t>(2 * note + (status == 0x80 ? 1 : 0));
}

// A JACK client of the benchmark's own: a silent output ("src") and an
// input nobody reads ("sink"), so that our ports have something to open
// on; an input ("listen") that records, as an independent listener, the
// pattern position of every event JACK delivered to it (see Position);
// and the server's xruns.
class Hub {
 public:
  explicit Hub(const std::string& name) : name_(name) {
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

  // Preallocates the record of the listening input (before activation of
  // the source it listens to).
  void Record(size_t capacity) { heard_.assign(capacity, 0); }
  size_t HeardCount() const { return heardCount_.load(std::memory_order_acquire); }
  const std::vector<uint8_t>& Heard() const { return heard_; }

  // Connects and waits until the connection stands.
  bool Connect(const std::string& from, const std::string& to) {
    return quillon::test::ConnectPorts(client_, from, to);
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Hub*>(arg);
    jack_midi_clear_buffer(jack_port_get_buffer(self->src_, frames));
    void* in = jack_port_get_buffer(self->listen_, frames);
    const uint32_t n = jack_midi_get_event_count(in);
    size_t count = self->heardCount_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n && count < self->heard_.size(); ++i) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, in, i) != 0) continue;
      self->heard_[count++] = Position(ev.size > 0 ? ev.buffer[0] : 0, ev.size > 1 ? ev.buffer[1] : 0xFF);
    }
    self->heardCount_.store(count, std::memory_order_release);
    return 0;
  }
  static int XRun(void* arg) {
    static_cast<Hub*>(arg)->xruns_.fetch_add(1);
    return 0;
  }
  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* src_ = nullptr;
  jack_port_t* listen_ = nullptr;
  std::atomic<uint64_t> xruns_{0};
  std::vector<uint8_t> heard_;
  std::atomic<size_t> heardCount_{0};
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
  std::vector<uint8_t> events;  // preallocated; delivery thread only
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> foreign{0};  // events that are not of the pattern

  // Delivery thread.
  static void Proc(InPort*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* self = reinterpret_cast<PatternReceiver*>(instance);
    if (msg != MIM_DATA) return;
    const auto m = static_cast<uint32_t>(param1);
    const uint8_t e = PackedData2(m) == 64 ? Position(PackedStatus(m), PackedData1(m)) : kForeign;
    if (e == kForeign) self->foreign.fetch_add(1);
    const uint64_t n = self->received.load(std::memory_order_relaxed);
    if (n < self->events.size()) self->events[n] = e;
    self->received.store(n + 1, std::memory_order_release);
  }
};

// Our events against what the listener heard: found where ours begin in
// theirs (near `around`, the listener's count when we started), then walked
// side by side; a difference is resolved as events we lack (lost) or have
// in addition (extra), or else counted event by event as extra.
struct Comparison {
  bool aligned = false;
  size_t start = 0;   // where ours begin in the listener's events
  uint64_t span = 0;  // listener events over the stretch we covered
  uint64_t lost = 0;
  uint64_t extra = 0;
  uint64_t unresolved = 0;
};

Comparison Compare(const std::vector<uint8_t>& heard, size_t heardCount, const std::vector<uint8_t>& ours,
                   size_t ourCount, size_t around) {
  Comparison c;
  constexpr size_t kProbe = 64;
  const auto same = [&](size_t i, size_t j, size_t n) {
    return i + n <= ourCount && j + n <= heardCount &&
           std::equal(ours.begin() + static_cast<std::ptrdiff_t>(i), ours.begin() + static_cast<std::ptrdiff_t>(i + n),
                      heard.begin() + static_cast<std::ptrdiff_t>(j));
  };
  if (ourCount < kProbe) return c;
  // The match nearest to `around` (the pattern repeats every loop, so a
  // start off by whole loops changes no count).
  size_t j = SIZE_MAX;
  for (size_t d = 0; d < 48000 && j == SIZE_MAX; ++d) {
    if (same(0, around + d, kProbe)) {
      j = around + d;
    } else if (d <= around && same(0, around - d, kProbe)) {
      j = around - d;
    }
  }
  if (j == SIZE_MAX) return c;
  const size_t start = j;
  size_t i = 0;
  uint64_t run = 0;  // events in a row counted as differing
  while (i < ourCount && j < heardCount) {
    if (ours[i] == heard[j]) {
      ++i;
      ++j;
      run = 0;
      continue;
    }
    bool resolved = false;
    for (size_t d = 1; d < kLoop / 2 && !resolved; ++d) {
      if (same(i, j + d, kProbe)) {
        c.lost += d;
        j += d;
        resolved = true;
      } else if (same(i + d, j, kProbe)) {
        c.extra += d;
        i += d;
        resolved = true;
      }
    }
    if (!resolved) {
      // Not a plain gap or repeat (under xruns JACK may hand a late client
      // a cycle torn between two): our event is counted as differing.
      c.extra += 1;
      ++c.unresolved;
      ++i;
      if (++run > kLoop * 4) return c;  // lost track
    }
  }
  c.aligned = i == ourCount;
  c.start = start;
  c.span = j - start;
  return c;
}

// How often a stream leaves the pattern (an event that does not follow the
// one before it in the loop): shows what JACK itself did to the listener.
uint64_t PatternBreaks(const std::vector<uint8_t>& seq, size_t from, size_t count) {
  std::vector<uint8_t> pattern;
  for (uint32_t j = 0; j < kNotes; ++j) {
    pattern.push_back(static_cast<uint8_t>(2 * PatternPitch(j)));
    pattern.push_back(static_cast<uint8_t>(2 * PatternPitch(j) + 1));
  }
  // Three events in a row tell the place in the loop, hence the next one.
  std::unordered_map<uint32_t, uint8_t> next;
  const auto key = [](uint8_t a, uint8_t b, uint8_t c) { return uint32_t{a} << 16 | uint32_t{b} << 8 | c; };
  for (uint32_t k = 0; k < kLoop; ++k) {
    next[key(pattern[k], pattern[(k + 1) % kLoop], pattern[(k + 2) % kLoop])] = pattern[(k + 3) % kLoop];
  }
  uint64_t breaks = 0;
  for (size_t i = from + 3; i < from + count && i < seq.size(); ++i) {
    const auto it = next.find(key(seq[i - 3], seq[i - 2], seq[i - 1]));
    if (it == next.end() || it->second != seq[i]) ++breaks;
  }
  return breaks;
}

int MidiseqSeconds() {
  const char* s = std::getenv("QUILLON_BENCH_MIDISEQ_SECONDS");
  const int v = s != nullptr ? std::atoi(s) : 60;
  return v > 0 ? v : 60;
}

void BM_JackMidiseq48k(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const size_t capacity = static_cast<size_t>(seconds + 5) * 48000;
  auto backend = MakeJackBackend();
  Hub hub(Unique("qbench-hub"));
  hub.Record(capacity);
  const std::string seqName = Unique("qbench-seq");
  std::vector<std::string> argv = {"jack_midiseq", seqName, std::to_string(kLoop)};
  for (uint32_t j = 0; j < kNotes; ++j) {
    argv.push_back(std::to_string(2 * j));           // start
    argv.push_back(std::to_string(PatternPitch(j)));  // note
    argv.push_back("1");                             // length
  }
  ChildProcess seq(argv);
  uint32_t inId = 0;
  PatternReceiver receiver;
  receiver.events.assign(capacity, 0);
  std::unique_ptr<InPort> in;
  if (!hub.Ok() || !seq.Running() || !FindDevice(*backend, false, seqName + ":out", inId) ||
      !hub.Connect(seqName + ":out", hub.Name() + ":listen") ||
      backend->InOpen(inId, &PatternReceiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in) != MMSYSERR_NOERROR) {
    seq.Stop();
    state.SkipWithError("could not start jack_midiseq or open our input on it");
    return;
  }
  const uint64_t xrunsBefore = hub.XRuns();
  size_t heardAtStart = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    heardAtStart = hub.HeardCount();
    in->Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    in->Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::this_thread::sleep_for(100ms);
  InputStats stats;
  GetInputStats(in.get(), stats);
  in->Reset();
  in->Close();
  seq.Stop();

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
  state.counters["breaks_ours"] = static_cast<double>(PatternBreaks(receiver.events, 0, ours));
  state.counters["breaks_listener"] =
      c.aligned ? static_cast<double>(PatternBreaks(hub.Heard(), c.start, c.span)) : -1.0;
  state.counters["foreign"] = static_cast<double>(receiver.foreign.load());
  state.counters["ring_drops"] = static_cast<double>(stats.droppedRingFull);
  state.counters["xruns"] = static_cast<double>(hub.XRuns() - xrunsBefore);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string server = Unique("quillon-bench");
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
