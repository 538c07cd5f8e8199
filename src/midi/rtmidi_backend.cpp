#include "midi/rtmidi_backend.h"

// Thread model
// ------------
// - The caller's thread (normally the GUI thread): every Backend, OutPort and
//   InPort method. A port's methods may be called from more than one thread;
//   each port serialises them with its own locks.
// - RtMidi's input thread: RtInPort::OnMessage. For JACK it is the JACK
//   process thread of the port's client (real-time: it only copies the bytes
//   into a preallocated single-producer/single-consumer ring and wakes the
//   delivery thread without blocking); for ALSA it is the thread RtMidi
//   starts when the port opens.
// - The delivery thread of each open input (RtInPort::Run): takes messages
//   off the ring and calls the MidiInProc given at open, always with the
//   port's callback mutex held. Stop, Reset and Close take that mutex, so
//   after they return no data callback is running or comes; Reset calls the
//   proc itself, on the caller's thread, with the mutex held. AddBuffer only
//   takes the small buffer-queue lock, so the proc may call it.
// - The JACK process thread of the backend's helper client
//   (JackMonitor::Process): counts cycles and wakes waiters without
//   blocking. JACK's notification thread: JackMonitor::Shutdown and
//   JackMonitor::XRun.
// - JACK's error and info messages (any thread, the real-time one
//   included) go to RecordJackMessage, which never blocks.
// - RtMidi's error callback (OnRtMidiError) runs on the thread that called
//   the failing RtMidi function.
//
// Known limits
// - The ALSA half could not be run here (no /dev/snd/seq): it is RtMidi's
//   ALSA code behind the same ports, with errors taken from RtMidi's error
//   callback; a sequencer that exists but cannot be opened makes RtMidi print
//   one line before it throws (caught).
// - A JACK backend stays with the server it first reached while that
//   server runs; JACK_DEFAULT_SERVER is read again only after it went away.
// - RtMidi's JACK input gathers a SysEx message in a vector of its own on
//   the real-time thread (it may allocate there); ours copies it into the
//   preallocated ring.
// - Under xruns JACK itself may drop, repeat or tear a cycle of MIDI events
//   for a late client; nothing above JACK can undo that.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"

namespace quillon::midi {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait for JACK is bounded by this.
constexpr auto kWaitBound = 2s;

// RtMidi's JACK output ring (JACK_RINGBUFFER_SIZE in RtMidi.cpp) and what a
// message takes in it.
constexpr size_t kJackRingBytes = 16384;
constexpr size_t kJackRingWritable = kJackRingBytes - 1;
constexpr size_t kJackSizeWord = sizeof(int);
static_assert(kJackMaxMessageBytes == kJackRingWritable - kJackSizeWord);

// RtMidi's JACK process callback empties its ring into the port buffer once
// per cycle, and drops a message the port buffer has no room for. We cannot
// see the ring, so we account for what we wrote: bytes written while the
// helper had counted c cycles have surely left the ring once it counts
// c + kJackDrainCycles (the out client may have run already in the cycle in
// progress, then it takes them in the next one; one more for margin).
// What is in flight stays within the ring (16,383 bytes, size words
// included) and within what one cycle's port buffer takes: jackd2's MIDI
// port buffer is 32,768 bytes, each event costs a 12-byte entry plus its
// bytes beyond 4, so 2,000 events (at most 8 bytes each more than in the
// ring) always fit.
constexpr uint64_t kJackDrainCycles = 4;
constexpr uint32_t kJackMaxEventsInFlight = 2000;

// The input ring between RtMidi's thread and the delivery thread.
constexpr size_t kInRingBytes = size_t{1} << 20;

constexpr const char* kOutPortShortName = "out";
constexpr const char* kInPortShortName = "in";

// ---- names of our own clients ----

const std::string& OwnPrefix() {
  static const std::string prefix = "Quillon-" + std::to_string(static_cast<long>(getpid())) + "-";
  return prefix;
}

std::string NextClientName() {
  static std::atomic<uint32_t> counter{0};
  return OwnPrefix() + std::to_string(counter.fetch_add(1) + 1);
}

bool IsOwnPort(const std::string& name) { return name.rfind(OwnPrefix(), 0) == 0; }

// ---- JACK's own messages: recorded, never printed ----

struct JackMessages {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  char last[512] = {};
  std::atomic<uint64_t> count{0};
};
JackMessages gJackMessages;

// Any thread, the real-time one included: never blocks (a message that
// arrives while another is being stored is only counted).
void RecordJackMessage(const char* message) {
  gJackMessages.count.fetch_add(1, std::memory_order_relaxed);
  if (message == nullptr || gJackMessages.busy.test_and_set(std::memory_order_acquire)) return;
  std::strncpy(gJackMessages.last, message, sizeof gJackMessages.last - 1);
  gJackMessages.last[sizeof gJackMessages.last - 1] = '\0';
  gJackMessages.busy.clear(std::memory_order_release);
}

std::string LastJackMessage() {
  for (int i = 0; i < 1000; ++i) {
    if (!gJackMessages.busy.test_and_set(std::memory_order_acquire)) {
      std::string text = gJackMessages.last;
      gJackMessages.busy.clear(std::memory_order_release);
      return text;
    }
    std::this_thread::yield();
  }
  return {};
}

// Before the first JACK client of the process: never start a server, and
// keep JACK's messages off stderr.
void PrepareJackProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("JACK_NO_START_SERVER", "1", 0);
    jack_set_error_function(&RecordJackMessage);
    jack_set_info_function(&RecordJackMessage);
  });
}

// ---- RtMidi's errors ----

// What RtMidi reported to one backend.
class ErrorLog {
 public:
  void Record(const std::string& text) {
    std::lock_guard lock(mutex_);
    last_ = text;
  }
  std::string Last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::string last_;
};

// The error callback's target for one RtMidi object: it counts, so that a
// call can tell whether it failed, and records the text in the backend's
// log. It outlives the RtMidi object it is given to.
struct RtErrorSink {
  ErrorLog* log = nullptr;
  std::atomic<uint64_t> count{0};
};

// On the thread that called the failing RtMidi function. With a callback
// set RtMidi neither prints nor throws.
void OnRtMidiError(RtMidiError::Type type, const std::string& text, void* user) {
  auto* sink = static_cast<RtErrorSink*>(user);
  if (sink == nullptr) return;
  if (sink->log != nullptr) sink->log->Record(text);
  if (type != RtMidiError::DEBUG_WARNING) sink->count.fetch_add(1);
}

// ---- the JACK helper client ----

// A small JACK client of our own (no ports) for what RtMidi does not tell:
// the port list, whether a connection stands, and the passing of cycles.
// One per JACK backend, shared with its open ports.
class JackMonitor {
 public:
  // Null when there is no server of the current name (never starts one).
  static std::shared_ptr<JackMonitor> Open() {
    PrepareJackProcess();
    std::shared_ptr<JackMonitor> monitor(new JackMonitor);
    jack_status_t status{};
    monitor->client_ = jack_client_open(NextClientName().c_str(), JackNoStartServer, &status);
    if (monitor->client_ == nullptr) return nullptr;
    jack_set_process_callback(monitor->client_, &JackMonitor::Process, monitor.get());
    jack_on_shutdown(monitor->client_, &JackMonitor::Shutdown, monitor.get());
    jack_set_xrun_callback(monitor->client_, &JackMonitor::XRun, monitor.get());
    if (jack_activate(monitor->client_) != 0) return nullptr;
    monitor->alive_.store(true);
    return monitor;
  }

  ~JackMonitor() {
    if (client_ != nullptr) jack_client_close(client_);  // waits for the process thread
  }

  JackMonitor(const JackMonitor&) = delete;
  JackMonitor& operator=(const JackMonitor&) = delete;

  bool Alive() const { return alive_.load(); }
  uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }
  // The cycle count at the last xrun the server reported (0: none yet).
  uint64_t LastXRunCycle() const { return lastXRunCycle_.load(std::memory_order_acquire); }

  // Waits until pred() holds, checking it at least once per JACK cycle;
  // false when the deadline passes or the server goes away first.
  template <class Pred>
  bool WaitUntil(Pred pred, Clock::time_point deadline) {
    if (pred()) return true;  // the usual case: no need to be woken
    waiters_.fetch_add(1);
    bool ok = false;
    for (;;) {
      if (pred()) {
        ok = true;
        break;
      }
      const auto now = Clock::now();
      if (!alive_.load() || now >= deadline) break;
      (void)tick_.try_acquire_until(std::min(deadline, now + 20ms));
    }
    waiters_.fetch_sub(1);
    return ok;
  }

  bool WaitCycles(uint64_t count, Clock::time_point deadline) {
    const uint64_t target = Cycles() + count;
    return WaitUntil([&] { return Cycles() >= target; }, deadline);
  }

  // The full names of the MIDI ports with these flags, in JACK's order
  // (the order RtMidi numbers them in).
  std::vector<std::string> MidiPorts(unsigned long flags) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    for (size_t i = 0; ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
  }

  // The full name of the port `shortName` of the client we asked to be
  // called `clientName`; JACK renames a client whose name is taken
  // ("name-01"). Empty when not found.
  std::string FindPort(const std::string& clientName, const char* shortName) {
    std::lock_guard lock(mutex_);
    const std::string exact = clientName + ":" + shortName;
    if (jack_port_by_name(client_, exact.c_str()) != nullptr) return exact;
    const std::string pattern = "^" + clientName + "(-[0-9]+)?:" + shortName + "$";
    std::string found;
    const char** ports = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, 0);
    if (ports != nullptr) {
      if (ports[0] != nullptr) found = ports[0];
      jack_free(ports);
    }
    return found;
  }

  bool Connected(const std::string& port, const std::string& other) {
    std::lock_guard lock(mutex_);
    const jack_port_t* p = jack_port_by_name(client_, port.c_str());
    return p != nullptr && jack_port_connected_to(p, other.c_str()) > 0;  // -1: no such port
  }

  // Connects two ports (any client may); false when JACK refuses.
  bool Connect(const std::string& source, const std::string& destination) {
    std::lock_guard lock(mutex_);
    const int r = jack_connect(client_, source.c_str(), destination.c_str());
    return r == 0 || r == EEXIST;
  }

  bool PortExists(const std::string& port) {
    std::lock_guard lock(mutex_);
    return jack_port_by_name(client_, port.c_str()) != nullptr;
  }

  // How many connections the port has.
  int ConnectionCount(const std::string& port) {
    std::lock_guard lock(mutex_);
    const jack_port_t* p = jack_port_by_name(client_, port.c_str());
    return p == nullptr ? 0 : std::max(0, jack_port_connected(p));
  }

 private:
  JackMonitor() = default;

  // JACK's process thread (real-time): counts and wakes, never blocks.
  static int Process(jack_nframes_t, void* arg) {
    auto* self = static_cast<JackMonitor*>(arg);
    self->cycles_.fetch_add(1, std::memory_order_release);
    const int waiting = self->waiters_.load(std::memory_order_acquire);
    if (waiting > 0) self->tick_.release(waiting);
    return 0;
  }

  // JACK's notification thread. In an xrun a client may not have run in
  // its cycle: what it had to send goes out later.
  static int XRun(void* arg) {
    auto* self = static_cast<JackMonitor*>(arg);
    self->lastXRunCycle_.store(self->cycles_.load(std::memory_order_acquire), std::memory_order_release);
    return 0;
  }

  // JACK's notification thread, when the server goes away.
  static void Shutdown(void* arg) {
    auto* self = static_cast<JackMonitor*>(arg);
    self->alive_.store(false);
    self->tick_.release();
  }

  jack_client_t* client_ = nullptr;
  std::mutex mutex_;  // serialises our (non-real-time) calls on the client
  std::atomic<bool> alive_{false};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<uint64_t> lastXRunCycle_{0};
  std::atomic<int> waiters_{0};
  std::counting_semaphore<> tick_{0};
};

// ---- what a backend shares with its ports ----

struct ApiContext {
  RtMidiApiKind kind;
  RtMidi::Api rtApi;
  const char* namePrefix;
  ErrorLog errors;

  explicit ApiContext(RtMidiApiKind k)
      : kind(k),
        rtApi(k == RtMidiApiKind::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK),
        namePrefix(k == RtMidiApiKind::Alsa ? "ALSA: " : "JACK: ") {}

  // The JACK helper, opened again when the server it knew went away; null
  // without a server.
  std::shared_ptr<JackMonitor> Monitor() {
    std::lock_guard lock(monitorMutex_);
    if (monitor_ && monitor_->Alive()) return monitor_;
    monitor_.reset();
    monitor_ = JackMonitor::Open();
    return monitor_;
  }

 private:
  std::mutex monitorMutex_;
  std::shared_ptr<JackMonitor> monitor_;
};

// Is the ALSA sequencer there at all? Without it RtMidi prints to stderr and
// throws from its constructor; we do not even try.
bool AlsaSequencerPresent() { return access("/dev/snd/seq", F_OK) == 0; }

// After RtMidi opened our JACK port on `target`: waits until the connection
// really stands (RtMidi ignores jack_connect's result, which fails for
// instance while the target's client is not active yet; we try again now
// and then), then one more cycle so that the graph carrying it is the one
// in use.
MMRESULT WaitJackConnection(JackMonitor& monitor, const std::string& ourPort, const std::string& target,
                            bool ourIsOutput) {
  const auto deadline = Clock::now() + kWaitBound;
  auto nextTry = Clock::now() + 20ms;
  const auto connected = [&] {
    if (monitor.Connected(ourPort, target)) return true;
    if (Clock::now() >= nextTry) {
      nextTry = Clock::now() + 20ms;
      if (ourIsOutput) {
        monitor.Connect(ourPort, target);
      } else {
        monitor.Connect(target, ourPort);
      }
    }
    return false;
  };
  if (monitor.WaitUntil(connected, deadline)) {
    monitor.WaitCycles(1, deadline);
    return MMSYSERR_NOERROR;
  }
  if (!monitor.Alive() || !monitor.PortExists(target)) return MIDIERR_NODEVICE;
  // Connected to another port: the list changed under RtMidi's feet.
  if (monitor.ConnectionCount(ourPort) > 0) return QMIDIERR_CHANGED;
  return QMIDIERR_TIMEOUT;
}

// ---- output ----
// RtMidi 5's JACK output frees its ring before it closes its client, while
// the client's process thread may still be in a (late) cycle reading that
// ring: a use after free, which crashed here under load. So we deactivate
// the client ourselves once the port is closed (JACK then waits for the
// engine and ends the process thread) and only then let RtMidi free it.
// RtMidi does not give out its client: it is the first member of its
// private JACK data (RtMidi 4 to 6), reached through the protected members;
// it is used only for those versions and when JACK confirms it is the
// client we named.
struct RtMidiInternals : RtMidi {
  static MidiApi* ApiOf(RtMidi& rt) { return rt.*(&RtMidiInternals::rtapi_); }
};
struct MidiApiInternals : MidiApi {
  static void* DataOf(MidiApi& api) { return api.*(&MidiApiInternals::apiData_); }
};

jack_client_t* RtMidiJackClient(RtMidi& rt, const std::string& clientName) {
  static const bool knownLayout = [] {
    const std::string v = RtMidi::getVersion();
    return v.rfind("4.", 0) == 0 || v.rfind("5.", 0) == 0 || v.rfind("6.", 0) == 0;
  }();
  if (!knownLayout) return nullptr;
  MidiApi* api = RtMidiInternals::ApiOf(rt);
  void* data = api != nullptr ? MidiApiInternals::DataOf(*api) : nullptr;
  jack_client_t* client = data != nullptr ? *static_cast<jack_client_t**>(data) : nullptr;
  if (client == nullptr) return nullptr;
  const char* name = jack_get_client_name(client);
  if (name == nullptr) return nullptr;
  const std::string actual = name;
  // JACK renames a client whose name is taken ("name-01").
  if (actual != clientName && actual.rfind(clientName + "-", 0) != 0) return nullptr;
  return client;
}

class RtOutPort final : public OutPort {
 public:
  explicit RtOutPort(std::shared_ptr<ApiContext> ctx) : ctx_(std::move(ctx)) { errors_.log = &ctx_->errors; }

  ~RtOutPort() override { Close(); }

  // Opens RtMidi's port `rtIndex`, which must still be called `rtName`.
  MMRESULT Open(uint32_t rtIndex, const std::string& rtName) {
    if (ctx_->kind == RtMidiApiKind::Jack) {
      monitor_ = ctx_->Monitor();
      if (!monitor_) return MIDIERR_NODEVICE;
    }
    clientName_ = NextClientName();
    const std::string& clientName = clientName_;
    try {
      rt_ = std::make_unique<RtMidiOut>(ctx_->rtApi, clientName);
      rt_->setErrorCallback(&OnRtMidiError, &errors_);
      if (rt_->getPortCount() <= rtIndex || rt_->getPortName(rtIndex) != rtName) return QMIDIERR_CHANGED;
      const uint64_t before = errors_.count.load();
      rt_->openPort(rtIndex, kOutPortShortName);
      if (errors_.count.load() != before || !rt_->isPortOpen()) return MMSYSERR_ERROR;
    } catch (const RtMidiError& e) {
      ctx_->errors.Record(e.getMessage());
      return MMSYSERR_NOTENABLED;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    if (monitor_) {
      jackName_ = monitor_->FindPort(clientName, kOutPortShortName);
      if (jackName_.empty()) return MMSYSERR_ERROR;
      const MMRESULT r = WaitJackConnection(*monitor_, jackName_, rtName, true);
      if (r != MMSYSERR_NOERROR) return r;
    }
    open_ = true;
    return MMSYSERR_NOERROR;
  }

  const std::string& JackName() const { return jackName_; }

  MMRESULT ShortMsg(uint32_t message) override {
    const uint8_t status = PackedStatus(message);
    const size_t length = ShortMessageLength(status);
    if (length == 0) return MMSYSERR_INVALPARAM;
    const uint8_t bytes[3] = {status, PackedData1(message), PackedData2(message)};
    std::lock_guard lock(mutex_);
    bool aborted = false;
    const MMRESULT r = Send(bytes, length, aborted);
    return aborted ? MIDIERR_NOTREADY : r;
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override {
    if (hdr == nullptr || (hdr->lpData == nullptr && hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
    hdr->dwFlags.fetch_or(MHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }

  MMRESULT UnprepareHeader(MidiHdr* hdr) override {
    if (hdr == nullptr) return MMSYSERR_INVALPARAM;
    if ((hdr->dwFlags.load() & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    hdr->dwFlags.fetch_and(~MHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }

  // Sends the bytes as they are and marks the header done once RtMidi has
  // them (it copies them into its own buffer).
  MMRESULT LongMsg(MidiHdr* hdr) override {
    if (hdr == nullptr || (hdr->lpData == nullptr && hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
    const uint32_t flags = hdr->dwFlags.load();
    if ((flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    if (hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    if (ctx_->kind == RtMidiApiKind::Jack && hdr->dwBufferLength > kJackMaxMessageBytes) return QMIDIERR_TOOLONG;
    hdr->dwFlags.store((flags & ~MHDR_DONE) | MHDR_INQUEUE);
    MMRESULT r;
    bool aborted = false;
    {
      std::lock_guard lock(mutex_);
      r = Send(reinterpret_cast<const uint8_t*>(hdr->lpData), hdr->dwBufferLength, aborted);
    }
    // A message ended by Reset while it waited for room counts as done.
    if (aborted) r = MMSYSERR_NOERROR;
    uint32_t now = hdr->dwFlags.load() & ~MHDR_INQUEUE;
    if (r == MMSYSERR_NOERROR) now |= MHDR_DONE;
    hdr->dwFlags.store(now);
    return r;
  }

  // Long messages are handed to RtMidi at once, so none is pending once
  // LongMsg returned; one still waiting for room in another thread is ended
  // (marked done, not sent).
  MMRESULT Reset() override {
    resetGeneration_.fetch_add(1);
    std::lock_guard lock(mutex_);
    return MMSYSERR_NOERROR;
  }

  // For JACK, waits (bounded) until the last message sent has left RtMidi's
  // ring and the cycle that carried it is over, then closes.
  MMRESULT Close() override {
    std::lock_guard lock(mutex_);
    MMRESULT result = MMSYSERR_NOERROR;
    if (open_ && monitor_ && sentAny_) {
      // Drained, and the cycle that carried it over. After an xrun since
      // (a client may have missed its cycle) as many cycles from now.
      uint64_t from = lastSendCycle_;
      if (monitor_->LastXRunCycle() >= lastSendCycle_) from = std::max(from, monitor_->Cycles());
      const uint64_t target = from + kJackDrainCycles + 1;
      const auto drained = [&] { return monitor_->Cycles() >= target; };
      if (!monitor_->WaitUntil(drained, Clock::now() + kWaitBound)) {
        result = QMIDIERR_TIMEOUT;
      }
    }
    open_ = false;
    if (rt_) {
      try {
        rt_->closePort();
      } catch (...) {
      }
      if (monitor_) {
        if (jack_client_t* client = RtMidiJackClient(*rt_, clientName_)) jack_deactivate(client);
      }
      rt_.reset();
    }
    return result;
  }

 private:
  // Sends one message whole (mutex_ held). For JACK, first waits (bounded)
  // until RtMidi's ring surely has room, so that RtMidi neither drops it nor
  // spins waiting for room.
  MMRESULT Send(const uint8_t* bytes, size_t length, bool& aborted) {
    if (!open_ || !rt_) return MMSYSERR_INVALHANDLE;
    if (monitor_) {
      if (length > kJackMaxMessageBytes) return QMIDIERR_TOOLONG;
      const uint32_t generation = resetGeneration_.load();
      const bool room = monitor_->WaitUntil(
          [&] {
            if (resetGeneration_.load() != generation) {
              aborted = true;
              return true;
            }
            return RoomFor(length);
          },
          Clock::now() + kWaitBound);
      if (aborted) return MMSYSERR_NOERROR;
      if (!room) return monitor_->Alive() ? QMIDIERR_TIMEOUT : MIDIERR_NODEVICE;
    }
    const uint64_t before = errors_.count.load();
    try {
      rt_->sendMessage(bytes, length);
    } catch (const RtMidiError& e) {
      ctx_->errors.Record(e.getMessage());
      return MMSYSERR_ERROR;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    if (errors_.count.load() != before) return MMSYSERR_ERROR;
    if (monitor_) Account(length);
    return MMSYSERR_NOERROR;
  }

  struct Bucket {
    bool used = false;
    uint64_t cycle = 0;
    uint32_t bytes = 0;
    uint32_t events = 0;
  };

  bool Live(const Bucket& b, uint64_t now) const { return b.used && b.cycle + kJackDrainCycles > now; }

  bool RoomFor(size_t length) const {
    const uint64_t now = monitor_->Cycles();
    size_t bytes = 0;
    uint32_t events = 0;
    for (const Bucket& b : buckets_) {
      if (!Live(b, now)) continue;
      bytes += b.bytes;
      events += b.events;
    }
    return bytes + kJackSizeWord + length <= kJackRingWritable && events + 1 <= kJackMaxEventsInFlight;
  }

  // Records a message written to the ring. The cycle count is read after the
  // write, so the message is taken for younger than it is (the safe side).
  void Account(size_t length) {
    const uint64_t now = monitor_->Cycles();
    Bucket* slot = nullptr;
    for (Bucket& b : buckets_) {
      if (b.used && b.cycle == now) {
        slot = &b;
        break;
      }
    }
    if (slot == nullptr) {
      for (Bucket& b : buckets_) {
        if (!Live(b, now)) {
          slot = &b;
          break;
        }
      }
      // At most kJackDrainCycles buckets are live, fewer than there are.
      *slot = Bucket{true, now, 0, 0};
    }
    slot->bytes += static_cast<uint32_t>(kJackSizeWord + length);
    slot->events += 1;
    sentAny_ = true;
    lastSendCycle_ = now;
  }

  std::shared_ptr<ApiContext> ctx_;
  std::shared_ptr<JackMonitor> monitor_;  // JACK only
  RtErrorSink errors_;                    // outlives rt_
  std::unique_ptr<RtMidiOut> rt_;
  std::string clientName_;
  std::string jackName_;
  std::mutex mutex_;  // serialises sending and closing
  bool open_ = false;
  std::atomic<uint32_t> resetGeneration_{0};
  // More buckets than can be live at once (kJackDrainCycles).
  Bucket buckets_[kJackDrainCycles + 4];
  bool sentAny_ = false;
  uint64_t lastSendCycle_ = 0;
};

// ---- input ----

// A single-producer/single-consumer ring of records (a header and the
// message bytes), preallocated. Push runs on RtMidi's thread and never
// blocks or allocates; Pop runs on the delivery thread.
class SpscRing {
 public:
  struct Header {
    uint32_t size;
    uint32_t epoch;
    uint64_t timeMs;
  };

  explicit SpscRing(size_t capacity) : buffer_(capacity), mask_(capacity - 1) {}

  bool Push(const Header& header, const uint8_t* bytes, size_t length) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    const size_t need = sizeof(Header) + length;
    if (need > buffer_.size() - static_cast<size_t>(head - tail)) return false;
    CopyIn(head, &header, sizeof(Header));
    CopyIn(head + sizeof(Header), bytes, length);
    head_.store(head + need, std::memory_order_release);
    return true;
  }

  bool Pop(Header& header, std::vector<uint8_t>& bytes) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    if (head == tail) return false;
    CopyOut(tail, &header, sizeof(Header));
    bytes.resize(header.size);
    CopyOut(tail + sizeof(Header), bytes.data(), header.size);
    tail_.store(tail + sizeof(Header) + header.size, std::memory_order_release);
    return true;
  }

 private:
  void CopyIn(uint64_t position, const void* source, size_t length) {
    const size_t at = static_cast<size_t>(position & mask_);
    const size_t first = std::min(length, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, source, first);
    std::memcpy(buffer_.data(), static_cast<const uint8_t*>(source) + first, length - first);
  }
  void CopyOut(uint64_t position, void* target, size_t length) const {
    const size_t at = static_cast<size_t>(position & mask_);
    const size_t first = std::min(length, buffer_.size() - at);
    std::memcpy(target, buffer_.data() + at, first);
    std::memcpy(static_cast<uint8_t*>(target) + first, buffer_.data(), length - first);
  }

  std::vector<uint8_t> buffer_;
  const uint64_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

class RtInPort final : public InPort {
 public:
  RtInPort(std::shared_ptr<ApiContext> ctx, MidiInProc proc, uintptr_t instance)
      : ctx_(std::move(ctx)), proc_(proc), instance_(instance), ring_(kInRingBytes) {
    errors_.log = &ctx_->errors;
    thread_ = std::thread([this] { Run(); });
  }

  ~RtInPort() override {
    // Buffers still queued are let go without a callback.
    {
      std::lock_guard lock(bufferMutex_);
      for (MidiHdr* hdr : buffers_) hdr->dwFlags.store((hdr->dwFlags.load() & ~MHDR_INQUEUE) | MHDR_DONE);
      buffers_.clear();
    }
    Shutdown();
  }

  MMRESULT Open(uint32_t rtIndex, const std::string& rtName) {
    std::shared_ptr<JackMonitor> monitor;
    if (ctx_->kind == RtMidiApiKind::Jack) {
      monitor = ctx_->Monitor();
      if (!monitor) return MIDIERR_NODEVICE;
    }
    const std::string clientName = NextClientName();
    try {
      // The queue limit matters not: with a callback RtMidi queues nothing.
      rt_ = std::make_unique<RtMidiIn>(ctx_->rtApi, clientName, 100);
      rt_->setErrorCallback(&OnRtMidiError, &errors_);
      rt_->setCallback(&RtInPort::OnMessage, this);
      rt_->ignoreTypes(false, false, false);
      if (rt_->getPortCount() <= rtIndex || rt_->getPortName(rtIndex) != rtName) return QMIDIERR_CHANGED;
      const uint64_t before = errors_.count.load();
      rt_->openPort(rtIndex, kInPortShortName);
      if (errors_.count.load() != before || !rt_->isPortOpen()) return MMSYSERR_ERROR;
    } catch (const RtMidiError& e) {
      ctx_->errors.Record(e.getMessage());
      return MMSYSERR_NOTENABLED;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    if (monitor) {
      jackName_ = monitor->FindPort(clientName, kInPortShortName);
      if (jackName_.empty()) return MMSYSERR_ERROR;
      const MMRESULT r = WaitJackConnection(*monitor, jackName_, rtName, false);
      if (r != MMSYSERR_NOERROR) return r;
    }
    monitor_ = std::move(monitor);
    open_.store(true);
    return MMSYSERR_NOERROR;
  }

  const std::string& JackName() const { return jackName_; }

  RtMidiInStats Stats() const {
    RtMidiInStats s;
    s.received = received_.load();
    s.droppedRingFull = droppedRingFull_.load();
    s.sysexTruncated = sysexTruncated_.load();
    s.sysexBytesDropped = sysexBytesDropped_.load();
    return s;
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override {
    if (hdr == nullptr || hdr->lpData == nullptr || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    hdr->dwFlags.fetch_or(MHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }

  MMRESULT UnprepareHeader(MidiHdr* hdr) override {
    if (hdr == nullptr) return MMSYSERR_INVALPARAM;
    if ((hdr->dwFlags.load() & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    hdr->dwFlags.fetch_and(~MHDR_PREPARED);
    return MMSYSERR_NOERROR;
  }

  // Any thread, the delivery thread inside the proc included: takes only
  // the buffer-queue lock.
  MMRESULT AddBuffer(MidiHdr* hdr) override {
    if (hdr == nullptr || hdr->lpData == nullptr || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    const uint32_t flags = hdr->dwFlags.load();
    if ((flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    std::lock_guard lock(bufferMutex_);
    hdr->dwBytesRecorded = 0;
    hdr->dwFlags.store((flags & ~MHDR_DONE) | MHDR_INQUEUE);
    buffers_.push_back(hdr);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() override {
    std::lock_guard lock(callbackMutex_);
    if (!open_.load()) return MMSYSERR_INVALHANDLE;
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    startNs_.store(NowNs(), std::memory_order_relaxed);
    deliver_ = true;
    started_.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
  }

  // A buffer is only ever filled and returned within one delivery, so no
  // buffer holds part of a message when input stops.
  MMRESULT Stop() override {
    started_.store(false, std::memory_order_release);
    std::lock_guard lock(callbackMutex_);
    deliver_ = false;
    return MMSYSERR_NOERROR;
  }

  // Returns every buffer queued now through the proc, marked done, before
  // it returns. A buffer the proc adds again meanwhile stays queued.
  MMRESULT Reset() override {
    started_.store(false, std::memory_order_release);
    std::lock_guard lock(callbackMutex_);
    deliver_ = false;
    std::deque<MidiHdr*> queued;
    {
      std::lock_guard bufferLock(bufferMutex_);
      queued.swap(buffers_);
    }
    for (MidiHdr* hdr : queued) {
      hdr->dwFlags.store((hdr->dwFlags.load() & ~MHDR_INQUEUE) | MHDR_DONE);
      proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), ElapsedMs());
    }
    return MMSYSERR_NOERROR;
  }

  // As a multimedia driver: refused while buffers are queued (Reset
  // returns them). Once it returned, no callback comes.
  MMRESULT Close() override {
    {
      std::lock_guard lock(bufferMutex_);
      if (!buffers_.empty()) return MIDIERR_STILLPLAYING;
    }
    Shutdown();
    return MMSYSERR_NOERROR;
  }

 private:
  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  uint64_t ElapsedMs() const {
    const int64_t ns = NowNs() - startNs_.load(std::memory_order_relaxed);
    return ns > 0 ? static_cast<uint64_t>(ns / 1000000) : 0;
  }

  // RtMidi's input thread: JACK's real-time process thread or RtMidi's
  // ALSA thread. Copies the message into the ring and wakes the delivery
  // thread; never blocks, never allocates.
  static void OnMessage(double /*deltaTime*/, std::vector<unsigned char>* message, void* user) {
    auto* self = static_cast<RtInPort*>(user);
    if (message == nullptr || message->empty() || !self->started_.load(std::memory_order_acquire)) return;
    SpscRing::Header header{static_cast<uint32_t>(message->size()), self->epoch_.load(std::memory_order_acquire),
                            self->ElapsedMs()};
    if (message->size() > UINT32_MAX ||
        !self->ring_.Push(header, message->data(), message->size())) {
      self->droppedRingFull_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    self->received_.fetch_add(1, std::memory_order_relaxed);
    self->wake_.fetch_add(1, std::memory_order_seq_cst);
    if (self->sleeping_.load(std::memory_order_seq_cst)) self->wake_.notify_one();
  }

  // The delivery thread.
  void Run() {
    SpscRing::Header header{};
    std::vector<uint8_t> bytes;
    bytes.reserve(4096);
    for (;;) {
      const uint32_t seen = wake_.load(std::memory_order_seq_cst);
      while (ring_.Pop(header, bytes)) {
        std::lock_guard lock(callbackMutex_);
        if (deliver_ && header.epoch == epoch_.load(std::memory_order_relaxed)) Deliver(header, bytes);
      }
      if (quit_.load()) return;
      sleeping_.store(true, std::memory_order_seq_cst);
      if (wake_.load(std::memory_order_seq_cst) == seen && !quit_.load()) wake_.wait(seen, std::memory_order_seq_cst);
      sleeping_.store(false, std::memory_order_seq_cst);
    }
  }

  // The delivery thread, callbackMutex_ held.
  void Deliver(const SpscRing::Header& header, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (bytes[0] == 0xF0) {
      DeliverSysEx(header, bytes);
      return;
    }
    // Normally one message; should a source put several in one event, each
    // goes on its own. Bytes that start no short message are skipped.
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t status = bytes[i];
      const size_t length = ShortMessageLength(status);
      if (length == 0) {
        ++i;
        continue;
      }
      const uint8_t d1 = length > 1 && i + 1 < bytes.size() ? bytes[i + 1] : 0;
      const uint8_t d2 = length > 2 && i + 2 < bytes.size() ? bytes[i + 2] : 0;
      proc_(this, MIM_DATA, instance_, PackShortMessage(status, d1, d2), header.timeMs);
      i += length;
    }
  }

  // Fills the queued buffers one after the other, each returned done.
  void DeliverSysEx(const SpscRing::Header& header, const std::vector<uint8_t>& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
      MidiHdr* hdr = nullptr;
      {
        std::lock_guard lock(bufferMutex_);
        if (!buffers_.empty()) {
          hdr = buffers_.front();
          buffers_.pop_front();
        }
      }
      if (hdr == nullptr) {
        sysexTruncated_.fetch_add(1);
        sysexBytesDropped_.fetch_add(bytes.size() - offset);
        return;
      }
      const size_t count = std::min<size_t>(bytes.size() - offset, hdr->dwBufferLength);
      std::memcpy(hdr->lpData, bytes.data() + offset, count);
      offset += count;
      hdr->dwBytesRecorded = static_cast<uint32_t>(count);
      hdr->dwFlags.store((hdr->dwFlags.load() & ~MHDR_INQUEUE) | MHDR_DONE);
      proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), header.timeMs);
    }
  }

  // Stops everything: after it no callback runs or comes. Idempotent.
  void Shutdown() {
    started_.store(false, std::memory_order_release);
    {
      std::lock_guard lock(callbackMutex_);
      deliver_ = false;
      open_.store(false);
    }
    // RtMidi's destructor closes the client (JACK waits for its process
    // thread, ALSA joins its input thread): no OnMessage after it.
    rt_.reset();
    quit_.store(true);
    wake_.fetch_add(1, std::memory_order_seq_cst);
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<ApiContext> ctx_;
  std::shared_ptr<JackMonitor> monitor_;
  const MidiInProc proc_;
  const uintptr_t instance_;
  SpscRing ring_;
  std::string jackName_;

  // Read by RtMidi's thread.
  std::atomic<bool> started_{false};
  std::atomic<uint32_t> epoch_{0};
  std::atomic<int64_t> startNs_{0};
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> quit_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> droppedRingFull_{0};
  std::atomic<uint64_t> sysexTruncated_{0};
  std::atomic<uint64_t> sysexBytesDropped_{0};

  std::mutex callbackMutex_;  // held while the proc runs
  bool deliver_ = false;      // guarded by callbackMutex_
  std::atomic<bool> open_{false};

  std::mutex bufferMutex_;  // the buffer queue only; never held while the proc runs
  std::deque<MidiHdr*> buffers_;

  RtErrorSink errors_;  // outlives rt_
  std::unique_ptr<RtMidiIn> rt_;
  std::thread thread_;
};

// ---- the backend ----

class RtMidiBackend final : public Backend {
 public:
  explicit RtMidiBackend(RtMidiApiKind kind) : ctx_(std::make_shared<ApiContext>(kind)) {
    // Before any JACK client of ours, even of the ALSA backend's process.
    PrepareJackProcess();
  }

  const char* ShortName() const override { return ctx_->kind == RtMidiApiKind::Alsa ? "alsa" : "jack"; }

  uint32_t OutGetNumDevs() override { return Enumerate(true); }
  uint32_t InGetNumDevs() override { return Enumerate(false); }

  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override { return Caps(outs_, id, name); }
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override { return Caps(ins_, id, name); }

  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override {
    port.reset();
    Entry entry;
    if (!Lookup(outs_, id, entry)) return MMSYSERR_BADDEVICEID;
    auto p = std::make_unique<RtOutPort>(ctx_);
    const MMRESULT r = p->Open(entry.rtIndex, entry.rtName);
    if (r != MMSYSERR_NOERROR) return r;
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override {
    port.reset();
    Entry entry;
    if (!Lookup(ins_, id, entry)) return MMSYSERR_BADDEVICEID;
    if (proc == nullptr) return MMSYSERR_INVALPARAM;
    auto p = std::make_unique<RtInPort>(ctx_, proc, instance);
    const MMRESULT r = p->Open(entry.rtIndex, entry.rtName);
    if (r != MMSYSERR_NOERROR) return r;
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  std::string LastError() const {
    std::string text = ctx_->errors.Last();
    if (text.empty() && ctx_->kind == RtMidiApiKind::Jack) text = LastJackMessage();
    return text;
  }

 private:
  struct Entry {
    uint32_t rtIndex = 0;  // RtMidi's port number
    std::string rtName;    // RtMidi's port name
  };

  uint32_t Enumerate(bool output) {
    std::vector<Entry> found;
    try {
      for (const auto& [index, name] : ListPorts(output)) {
        if (name.empty() || IsOwnPort(name)) continue;
        found.push_back({index, name});
      }
    } catch (const RtMidiError& e) {
      ctx_->errors.Record(e.getMessage());
      found.clear();
    } catch (...) {
      found.clear();
    }
    std::lock_guard lock(mutex_);
    (output ? outs_ : ins_) = std::move(found);
    return static_cast<uint32_t>((output ? outs_ : ins_).size());
  }

  // RtMidi's ports in its numbering: for an output the ports we can send
  // to, for an input those we can receive from.
  std::vector<std::pair<uint32_t, std::string>> ListPorts(bool output) {
    std::vector<std::pair<uint32_t, std::string>> ports;
    if (ctx_->kind == RtMidiApiKind::Jack) {
      // RtMidi lists exactly jack_get_ports(MIDI type, the opposite
      // direction); the helper asks the same without a client per listing.
      const auto monitor = ctx_->Monitor();
      if (!monitor) return ports;
      const auto names = monitor->MidiPorts(output ? JackPortIsInput : JackPortIsOutput);
      for (size_t i = 0; i < names.size(); ++i) ports.emplace_back(static_cast<uint32_t>(i), names[i]);
      return ports;
    }
    if (!AlsaSequencerPresent()) return ports;
    if (output) {
      ListAlsaPorts<RtMidiOut>(ports);
    } else {
      ListAlsaPorts<RtMidiIn>(ports);
    }
    return ports;
  }

  template <class RtClass>
  void ListAlsaPorts(std::vector<std::pair<uint32_t, std::string>>& ports) {
    RtErrorSink sink;
    sink.log = &ctx_->errors;
    RtClass rt(ctx_->rtApi, NextClientName());
    rt.setErrorCallback(&OnRtMidiError, &sink);
    const unsigned int count = rt.getPortCount();
    for (unsigned int i = 0; i < count; ++i) ports.emplace_back(i, rt.getPortName(i));
  }

  MMRESULT Caps(const std::vector<Entry>& list, uint32_t id, std::string& name) {
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return MMSYSERR_BADDEVICEID;
    name = ctx_->namePrefix + list[id].rtName;
    return MMSYSERR_NOERROR;
  }

  bool Lookup(const std::vector<Entry>& list, uint32_t id, Entry& entry) {
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return false;
    entry = list[id];
    return true;
  }

  std::shared_ptr<ApiContext> ctx_;
  std::mutex mutex_;  // guards the snapshots
  std::vector<Entry> outs_;
  std::vector<Entry> ins_;
};

}  // namespace

std::unique_ptr<Backend> MakeRtMidiBackend(RtMidiApiKind api) { return std::make_unique<RtMidiBackend>(api); }

std::string RtMidiOwnClientPrefix() { return OwnPrefix(); }

bool GetRtMidiInStats(InPort* port, RtMidiInStats& stats) {
  auto* p = dynamic_cast<RtInPort*>(port);
  if (p == nullptr) return false;
  stats = p->Stats();
  return true;
}

bool GetRtMidiJackPortName(OutPort* port, std::string& name) {
  auto* p = dynamic_cast<RtOutPort*>(port);
  if (p == nullptr || p->JackName().empty()) return false;
  name = p->JackName();
  return true;
}

bool GetRtMidiJackPortName(InPort* port, std::string& name) {
  auto* p = dynamic_cast<RtInPort*>(port);
  if (p == nullptr || p->JackName().empty()) return false;
  name = p->JackName();
  return true;
}

std::string RtMidiLastError(Backend& backend) {
  auto* b = dynamic_cast<RtMidiBackend*>(&backend);
  return b == nullptr ? std::string() : b->LastError();
}

}  // namespace quillon::midi
