// JACK MIDI through the RtMidi backend, against a JACK server of its own
// (tests/midi/jack_server.sh, dummy driver, 48 kHz, 256 frames a cycle):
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
// 24,000 samples: 4 events per second at 48 kHz. Here the loop is 254
// samples with 127 notes, note j on at sample 2j and off at 2j + 1 (length
// 1): an event on every sample, 48,000 per second, in an order that shows
// every gap (the event after note-on j is note-off j, after note-off j
// note-on j + 1, mod 127).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver.h"
#include "midi/midi_bytes.h"
#include "midi/rtmidi_backend.h"

extern char** environ;

namespace {

using namespace quillon::midi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Unique(const char* stem) { return std::string(stem) + "-" + std::to_string(static_cast<long>(getpid())); }

bool WaitFor(const std::function<bool()>& pred, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A JACK client of the benchmark's own: a silent output ("src") and an
// input nobody reads ("sink"), so that our ports have something to open
// on; counts the server's xruns.
class Hub {
 public:
  explicit Hub(const std::string& name) : name_(name) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    src_ = jack_port_register(client_, "src", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_port_register(client_, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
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

  bool Connect(const std::string& from, const std::string& to) {
    const int r = jack_connect(client_, from.c_str(), to.c_str());
    if (r != 0 && r != EEXIST) return false;
    return WaitFor(
        [&] {
          const jack_port_t* p = jack_port_by_name(client_, from.c_str());
          return p != nullptr && jack_port_connected_to(p, to.c_str()) > 0;
        },
        2s);
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Hub*>(arg);
    jack_midi_clear_buffer(jack_port_get_buffer(self->src_, frames));
    return 0;
  }
  static int XRun(void* arg) {
    static_cast<Hub*>(arg)->xruns_.fetch_add(1);
    return 0;
  }
  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* src_ = nullptr;
  std::atomic<uint64_t> xruns_{0};
};

bool FindDevice(Backend& backend, bool output, const std::string& jackPort, uint32_t& id) {
  const std::string wanted = "JACK: " + jackPort;
  return WaitFor(
      [&] {
        const uint32_t n = output ? backend.OutGetNumDevs() : backend.InGetNumDevs();
        for (uint32_t i = 0; i < n; ++i) {
          std::string name;
          if ((output ? backend.OutGetDevCaps(i, name) : backend.InGetDevCaps(i, name)) == MMSYSERR_NOERROR &&
              name == wanted) {
            id = i;
            return true;
          }
        }
        return false;
      },
      5s);
}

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
  auto backend = MakeRtMidiBackend(RtMidiApiKind::Jack);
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
      !GetRtMidiJackPortName(out.get(), outName) || !GetRtMidiJackPortName(in.get(), inName) ||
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
    WaitFor([&] { return receiver.received.load(std::memory_order_acquire) >= sent; }, 5s);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::this_thread::sleep_for(50ms);
  in->Stop();
  in->Reset();
  in->Close();
  out->Close();
  RtMidiInStats stats;
  GetRtMidiInStats(in.get(), stats);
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

constexpr uint32_t kNotes = 127;
constexpr uint32_t kLoop = 2 * kNotes;  // samples (and events) per loop

// A child process that dies with us.
pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  return pid;
}

void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

struct PatternReceiver {
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> gapEvents{0};  // events missing between two received ones
  std::atomic<uint64_t> foreign{0};    // events that are not of the pattern
  int32_t last = -1;                   // delivery thread only
  uint64_t firstMs = 0, lastMs = 0;    // delivery thread only

  // Delivery thread.
  static void Proc(InPort*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    auto* self = reinterpret_cast<PatternReceiver*>(instance);
    if (msg != MIM_DATA) return;
    const auto m = static_cast<uint32_t>(param1);
    const uint8_t status = PackedStatus(m), note = PackedData1(m);
    if ((status != 0x90 && status != 0x80) || note >= kNotes || PackedData2(m) != 64) {
      self->foreign.fetch_add(1);
      return;
    }
    const int32_t position = static_cast<int32_t>(2 * note + (status == 0x80 ? 1 : 0));
    if (self->last < 0) {
      self->firstMs = param2;
    } else {
      const int32_t gap = (position - self->last - 1 + static_cast<int32_t>(kLoop)) % static_cast<int32_t>(kLoop);
      self->gapEvents.fetch_add(static_cast<uint64_t>(gap));
    }
    self->last = position;
    self->lastMs = param2;
    self->received.fetch_add(1, std::memory_order_release);
  }
};

int MidiseqSeconds() {
  const char* s = std::getenv("QUILLON_BENCH_MIDISEQ_SECONDS");
  const int v = s != nullptr ? std::atoi(s) : 60;
  return v > 0 ? v : 60;
}

void BM_JackMidiseq48k(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  auto backend = MakeRtMidiBackend(RtMidiApiKind::Jack);
  Hub hub(Unique("qbench-hub"));
  const std::string seqName = Unique("qbench-seq");
  std::vector<std::string> argv = {"jack_midiseq", seqName, std::to_string(kLoop)};
  for (uint32_t j = 0; j < kNotes; ++j) {
    argv.push_back(std::to_string(2 * j));  // start
    argv.push_back(std::to_string(j));      // note
    argv.push_back("1");                    // length
  }
  const pid_t seq = Spawn(argv);
  uint32_t inId = 0;
  PatternReceiver receiver;
  std::unique_ptr<InPort> in;
  if (!hub.Ok() || seq <= 0 || !FindDevice(*backend, false, seqName + ":out", inId) ||
      backend->InOpen(inId, &PatternReceiver::Proc, reinterpret_cast<uintptr_t>(&receiver), in) != MMSYSERR_NOERROR) {
    EndChild(seq);
    state.SkipWithError("could not start jack_midiseq or open our input on it");
    return;
  }
  const uint64_t xrunsBefore = hub.XRuns();
  for (auto _ : state) {
    const auto start = Clock::now();
    in->Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    in->Stop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::this_thread::sleep_for(50ms);
  RtMidiInStats stats;
  GetRtMidiInStats(in.get(), stats);
  in->Reset();
  in->Close();
  EndChild(seq);

  const uint64_t received = receiver.received.load();
  // What was played while we listened, from the first event received to
  // the last: the pattern tells every gap shorter than a loop; the time
  // stamps (ms) check that no whole loops went missing.
  const uint64_t playedByPattern = received + receiver.gapEvents.load();
  const double playedByClock = static_cast<double>(receiver.lastMs - receiver.firstMs) * 48.0;
  state.counters["received"] = static_cast<double>(received);
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["expected"] = static_cast<double>(playedByPattern);
  state.counters["expected_by_clock"] = playedByClock;
  state.counters["lost"] = static_cast<double>(receiver.gapEvents.load());
  state.counters["foreign"] = static_cast<double>(receiver.foreign.load());
  state.counters["ring_drops"] = static_cast<double>(stats.droppedRingFull);
  state.counters["xruns"] = static_cast<double>(hub.XRuns() - xrunsBefore);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string server = Unique("quillon-bench");
  const std::string script = std::string(QUILLON_SOURCE_DIR) + "/tests/midi/jack_server.sh";
  const std::string pid = std::to_string(static_cast<long>(getpid()));
  const std::string start = "bash '" + script + "' start " + server + " " + pid;
  const std::string stop = "bash '" + script + "' stop " + server;
  if (std::system(start.c_str()) != 0) {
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
  if (std::system(stop.c_str()) != 0) rc = 1;
  return rc;
}
