#include "midi/jack/jack_client.h"

#include <jack/midiport.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "midi/client_names.h"

namespace quillon::midi::jack {

namespace {

using namespace std::chrono_literals;

// ---- JACK's own messages: recorded, never printed ----

struct JackMessages {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  char last[512] = {};
};
JackMessages gJackMessages;

// Any thread, the real-time one included: never blocks (a message that
// arrives while another is being stored is dropped).
void RecordJackMessage(const char* message) {
  if (message == nullptr || gJackMessages.busy.test_and_set(std::memory_order_acquire)) return;
  std::strncpy(gJackMessages.last, message, sizeof gJackMessages.last - 1);
  gJackMessages.last[sizeof gJackMessages.last - 1] = '\0';
  gJackMessages.busy.clear(std::memory_order_release);
}

}  // namespace

void PrepareJackProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("JACK_NO_START_SERVER", "1", 0);
    jack_set_error_function(&RecordJackMessage);
    jack_set_info_function(&RecordJackMessage);
  });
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

// ---- the backend's client ----

std::shared_ptr<JackHost> JackHost::Open() {
  PrepareJackProcess();
  std::shared_ptr<JackHost> host(new JackHost);
  jack_status_t status{};
  host->client_ = jack_client_open(NextClientName().c_str(), JackNoStartServer, &status);
  if (host->client_ == nullptr) return nullptr;
  jack_set_process_callback(host->client_, &JackHost::Process, host.get());
  jack_on_shutdown(host->client_, &JackHost::Shutdown, host.get());
  host->alive_.store(true);
  if (jack_activate(host->client_) != 0) return nullptr;
  return host;
}

JackHost::~JackHost() {
  if (client_ == nullptr) return;
  // No process callback runs once jack_deactivate has returned.
  jack_deactivate(client_);
  jack_client_close(client_);
}

// JACK's notification thread, when the server goes away.
void JackHost::Shutdown(void* arg) {
  auto* self = static_cast<JackHost*>(arg);
  self->alive_.store(false);
  self->tick_.release();
}

// JACK's process thread (real time).
int JackHost::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackHost*>(arg);
  const jack_time_t begin = jack_get_time();
  const jack_nframes_t cycle = jack_last_frame_time(self->client_);
  for (auto& entry : self->slots_) {
    const Slot* slot = entry.load(std::memory_order_acquire);
    if (slot != nullptr) slot->cycle(slot->owner, jack_port_get_buffer(slot->port, frames), frames);
  }
  self->cycles_.fetch_add(1, std::memory_order_release);
  const int waiting = self->waiters_.load(std::memory_order_acquire);
  if (waiting > 0) self->tick_.release(waiting);
  self->RecordTiming(begin, cycle);
  return 0;
}

// JACK's process thread, at the end of a callback that began at `begin`
// in the cycle that began at frame `cycle`. The server starting the next
// cycle moves the frame time on (JACK 2 reads it from the server's shared
// state at every call): a callback saw it move while it ran (late at the
// end), or began when it had already moved, and then the callback after
// it sees the same cycle again (late at the start).
void JackHost::RecordTiming(jack_time_t begin, jack_nframes_t cycle) {
  const jack_time_t end = jack_get_time();
  const uint64_t us = end > begin ? end - begin : 0;
  if (us > longestUs_.load(std::memory_order_relaxed)) longestUs_.store(us, std::memory_order_relaxed);
  totalUs_.fetch_add(us, std::memory_order_relaxed);
  timedCycles_.fetch_add(1, std::memory_order_relaxed);
  const bool overran = jack_last_frame_time(client_) != cycle;
  const bool again = haveLastCycle_ && cycle == lastCycle_;
  if (overran || again) lateCycles_.fetch_add(1, std::memory_order_relaxed);
  lastCycle_ = cycle;
  haveLastCycle_ = true;
}

CycleTiming JackHost::Timing() const {
  CycleTiming t;
  t.cycles = timedCycles_.load(std::memory_order_relaxed);
  t.late = lateCycles_.load(std::memory_order_relaxed);
  t.longestUs = longestUs_.load(std::memory_order_relaxed);
  t.totalUs = totalUs_.load(std::memory_order_relaxed);
  return t;
}

std::vector<std::string> JackHost::MidiPorts(unsigned long flags) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (ports == nullptr) return names;
  for (size_t i = 0; ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
  jack_free(ports);
  return names;
}

bool JackHost::PortExists(const std::string& name, unsigned long flags) {
  std::lock_guard lock(mutex_);
  const jack_port_t* port = jack_port_by_name(client_, name.c_str());
  return port != nullptr && (static_cast<unsigned long>(jack_port_flags(port)) & flags) == flags &&
         std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0;
}

jack_port_t* JackHost::AddPort(bool output, CycleFn cycle, void* owner, std::string& error) {
  std::lock_guard lock(mutex_);
  size_t free = kMaxPorts;
  for (size_t i = 0; i < kMaxPorts && free == kMaxPorts; ++i) {
    if (slots_[i].load(std::memory_order_relaxed) == nullptr && slotData_[i].port == nullptr) free = i;
  }
  if (free == kMaxPorts) {
    error = "JACK: too many open ports";
    return nullptr;
  }
  const std::string shortName = (output ? "out-" : "in-") + std::to_string(nextPortNumber_++);
  jack_port_t* port = jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                         output ? JackPortIsOutput : JackPortIsInput, 0);
  if (port == nullptr) {
    error = "JACK could not register the port " + shortName;
    return nullptr;
  }
  slotData_[free] = Slot{port, cycle, owner};
  slots_[free].store(&slotData_[free], std::memory_order_release);
  return port;
}

void JackHost::RemovePort(jack_port_t* port) {
  size_t index = kMaxPorts;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kMaxPorts; ++i) {
      if (slotData_[i].port == port) index = i;
    }
    if (index == kMaxPorts) return;
    slots_[index].store(nullptr, std::memory_order_release);
  }
  // A cycle that read the slot before it was emptied ends before the count
  // moves on; the next one no longer sees it.
  WaitCycles(2, Clock::now() + kWaitCeiling);
  std::lock_guard lock(mutex_);
  jack_port_unregister(client_, port);
  slotData_[index] = Slot{};
}

bool JackHost::Connected(jack_port_t* ours, const std::string& other) {
  std::lock_guard lock(mutex_);
  return jack_port_connected_to(ours, other.c_str()) > 0;
}

bool JackHost::Connect(jack_port_t* ours, const std::string& from, const std::string& to, Clock::time_point deadline,
                       int& lastResult) {
  const std::string& other = std::string(jack_port_name(ours)) == from ? to : from;
  auto nextTry = Clock::now();
  return WaitUntil(
      [&] {
        if (Connected(ours, other)) return true;
        if (Clock::now() >= nextTry) {
          nextTry = Clock::now() + 20ms;
          std::lock_guard lock(mutex_);
          lastResult = jack_connect(client_, from.c_str(), to.c_str());
        }
        return false;
      },
      deadline);
}

// ---- one port ----

MMRESULT JackPortClient::Open(std::shared_ptr<JackHost> host, bool output, const std::string& target,
                              std::string& error) {
  host_ = std::move(host);
  if (!host_ || !host_->Alive()) {
    error = "JACK server not reachable";
    return MIDIERR_NODEVICE;
  }
  port_ = host_->AddPort(output, cycle_, owner_, error);
  if (port_ == nullptr) return MMSYSERR_ERROR;
  portName_ = jack_port_name(port_);

  const std::string& from = output ? portName_ : target;
  const std::string& to = output ? target : portName_;
  const auto deadline = Clock::now() + kWaitCeiling;
  int lastResult = 0;
  if (!host_->Connect(port_, from, to, deadline, lastResult)) {
    const bool alive = host_->Alive();
    const bool gone = alive && !host_->PortExists(target, output ? JackPortIsInput : JackPortIsOutput);
    error = !alive ? "JACK server went away"
            : gone ? "JACK port " + target + " is gone"
                   : "JACK could not connect " + from + " to " + to + " (error " + std::to_string(lastResult) + ")";
    Close();
    return !alive || gone ? MIDIERR_NODEVICE : QMIDIERR_TIMEOUT;
  }
  // Two cycles with the connection: the graph that carries it is in use.
  if (!host_->WaitCycles(2, deadline)) {
    const bool alive = host_->Alive();
    error = alive ? "JACK ran no cycle for " + portName_ : "JACK server went away";
    Close();
    return alive ? QMIDIERR_TIMEOUT : MIDIERR_NODEVICE;
  }
  return MMSYSERR_NOERROR;
}

void JackPortClient::Close() {
  if (port_ == nullptr) return;
  host_->RemovePort(port_);
  port_ = nullptr;
}

}  // namespace quillon::midi::jack
