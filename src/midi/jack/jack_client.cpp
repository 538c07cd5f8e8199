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

// ---- the lister ----

std::shared_ptr<JackLister> JackLister::Open() {
  PrepareJackProcess();
  std::shared_ptr<JackLister> lister(new JackLister);
  jack_status_t status{};
  lister->client_ = jack_client_open(NextClientName().c_str(), JackNoStartServer, &status);
  if (lister->client_ == nullptr) return nullptr;
  jack_on_shutdown(lister->client_, &JackLister::Shutdown, lister.get());
  if (jack_activate(lister->client_) != 0) return nullptr;
  lister->alive_.store(true);
  return lister;
}

JackLister::~JackLister() {
  if (client_ == nullptr) return;
  jack_deactivate(client_);
  jack_client_close(client_);
}

// JACK's notification thread, when the server goes away.
void JackLister::Shutdown(void* arg) { static_cast<JackLister*>(arg)->alive_.store(false); }

std::vector<std::string> JackLister::MidiPorts(unsigned long flags) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (ports == nullptr) return names;
  for (size_t i = 0; ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
  jack_free(ports);
  return names;
}

bool JackLister::PortExists(const std::string& name, unsigned long flags) {
  std::lock_guard lock(mutex_);
  const jack_port_t* port = jack_port_by_name(client_, name.c_str());
  return port != nullptr && (static_cast<unsigned long>(jack_port_flags(port)) & flags) == flags &&
         std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0;
}

// ---- the client of one port ----

MMRESULT JackPortClient::Open(const char* shortName, bool output, const std::string& target, std::string& error) {
  PrepareJackProcess();
  jack_status_t status{};
  client_ = jack_client_open(NextClientName().c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) {
    error = "JACK server not reachable";
    return MIDIERR_NODEVICE;
  }
  port_ = jack_port_register(client_, shortName, JACK_DEFAULT_MIDI_TYPE, output ? JackPortIsOutput : JackPortIsInput,
                             0);
  if (port_ == nullptr) {
    error = "JACK could not register the port " + std::string(shortName);
    Close();
    return MMSYSERR_ERROR;
  }
  portName_ = jack_port_name(port_);
  jack_set_process_callback(client_, &JackPortClient::Process, this);
  jack_on_shutdown(client_, &JackPortClient::Shutdown, this);
  alive_.store(true);
  if (jack_activate(client_) != 0) {
    error = "JACK could not activate the client of " + portName_;
    Close();
    return MMSYSERR_NOTENABLED;
  }

  // Connects, again now and then while JACK refuses (for instance while the
  // target's client is not active yet), until the connection stands.
  const std::string& from = output ? portName_ : target;
  const std::string& to = output ? target : portName_;
  const auto deadline = Clock::now() + kWaitCeiling;
  auto nextTry = Clock::now();
  int lastResult = 0;
  const bool stands = WaitUntil(
      [&] {
        if (Connected(target)) return true;
        if (Clock::now() >= nextTry) {
          nextTry = Clock::now() + 20ms;
          lastResult = jack_connect(client_, from.c_str(), to.c_str());
        }
        return false;
      },
      deadline);
  if (!stands) {
    const bool gone = alive_.load() && jack_port_by_name(client_, target.c_str()) == nullptr;
    error = !alive_.load() ? "JACK server went away"
            : gone         ? "JACK port " + target + " is gone"
                           : "JACK could not connect " + from + " to " + to + " (error " +
                                 std::to_string(lastResult) + ")";
    const MMRESULT r = !alive_.load() || gone ? MIDIERR_NODEVICE : QMIDIERR_TIMEOUT;
    Close();
    return r;
  }
  // Two cycles with the connection: the graph that carries it is in use.
  if (!WaitCycles(2, deadline)) {
    error = alive_.load() ? "JACK ran no cycle for " + portName_ : "JACK server went away";
    Close();
    return alive_.load() ? QMIDIERR_TIMEOUT : MIDIERR_NODEVICE;
  }
  return MMSYSERR_NOERROR;
}

void JackPortClient::Close() {
  if (client_ == nullptr) return;
  // No process callback runs once jack_deactivate has returned.
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
  port_ = nullptr;
  alive_.store(false);
}

bool JackPortClient::Connected(const std::string& target) {
  return port_ != nullptr && jack_port_connected_to(port_, target.c_str()) > 0;
}

// JACK's process thread (real time).
int JackPortClient::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackPortClient*>(arg);
  self->cycle_(self->owner_, jack_port_get_buffer(self->port_, frames), frames);
  self->cycles_.fetch_add(1, std::memory_order_release);
  const int waiting = self->waiters_.load(std::memory_order_acquire);
  if (waiting > 0) self->tick_.release(waiting);
  return 0;
}

// JACK's notification thread, when the server goes away.
void JackPortClient::Shutdown(void* arg) {
  auto* self = static_cast<JackPortClient*>(arg);
  self->alive_.store(false);
  self->tick_.release();
}

}  // namespace quillon::midi::jack
