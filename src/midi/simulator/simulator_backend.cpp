#include "midi/simulator/simulator_backend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/in_process_in_port.h"
#include "midi/in_process_out_port.h"
#include "midi/midi_bytes.h"

namespace quillon::midi {

namespace {

using Clock = std::chrono::steady_clock;

// The largest SysEx message the device reads; a longer one is refused.
constexpr size_t kMaxSysEx = 1u << 20;

// An answer waiting for its time.
struct Answer {
  std::vector<uint8_t> bytes;
  Clock::time_point due;
};

class SimulatedDeviceInPort;

}  // namespace

// What the backend and its open ports share. It owns the device's thread,
// which reads what was sent, forms the answers and, when their time has
// come, delivers them to the input.
class SimulatedDeviceCore final : public InProcessOutSink {
 public:
  explicit SimulatedDeviceCore(const SimulatedDeviceConfig& config) : config_(config), thread_([this] { Run(); }) {}
  ~SimulatedDeviceCore() {
    {
      std::lock_guard lock(queueMutex_);
      quit_ = true;
    }
    queueCv_.notify_one();
    thread_.join();
  }

  // What the output sent, read on the device's thread. What the device
  // has taken before the output closes is still read and answered: the
  // device does not notice that the sender went away.
  MMRESULT Take(InProcessMessage&& item) override {
    {
      std::lock_guard lock(queueMutex_);
      if (received_.size() >= kSimulatedDeviceMaxReceived) return MIDIERR_NOTREADY;
      received_.push_back(std::move(item));
      receivedCount_.fetch_add(1);
    }
    queueCv_.notify_one();
    return MMSYSERR_NOERROR;
  }

  void ReleaseOut() override {
    std::lock_guard lock(callbackMutex);
    outOpen = false;
  }

  // Changes the settings in one step, so that setting one of them never
  // undoes another's concurrent change.
  template <typename Change>
  void ChangeConfig(Change change) {
    std::lock_guard lock(queueMutex_);
    change(config_);
  }
  SimulatedDeviceConfig Config() {
    std::lock_guard lock(queueMutex_);
    return config_;
  }
  uint64_t Received() const { return receivedCount_.load(); }
  uint64_t Sent() const { return sent_.load(); }
  uint64_t Dropped() const { return dropped_.load(); }

  // Held while the input's callback runs; guards openIn, outOpen and the
  // input's started state, so that stopping or closing the input waits for
  // a callback in progress and no callback comes afterwards.
  std::mutex callbackMutex;
  SimulatedDeviceInPort* openIn = nullptr;
  bool outOpen = false;

 private:
  void Run();

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<InProcessMessage> received_;  // guarded by queueMutex_
  std::deque<Answer> answers_;     // guarded by queueMutex_
  SimulatedDeviceConfig config_;        // guarded by queueMutex_
  bool quit_ = false;              // guarded by queueMutex_
  std::atomic<uint64_t> receivedCount_{0};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> dropped_{0};
  SimulatedDeviceResponder responder_;  // the device's thread only
  Clock::time_point lastDue_{};    // the device's thread only
  std::thread thread_;
};

namespace {

class SimulatedDeviceInPort : public InProcessInPort {
 public:
  SimulatedDeviceInPort(std::shared_ptr<SimulatedDeviceCore> core, MidiInProc proc, uintptr_t instance)
      : InProcessInPort(core->callbackMutex, proc, instance), core_(std::move(core)) {}

  ~SimulatedDeviceInPort() override {
    std::lock_guard lock(core_->callbackMutex);
    Detach();
  }

  // On the device's thread, with the callback mutex held. An answer that
  // finds the input stopped, or no buffer to receive into, is lost, as on
  // a cable.
  void Deliver(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (bytes[0] == 0xF0) {
      DeliverSysEx(bytes.data(), bytes.size());
      return;
    }
    uint32_t message = 0;
    for (size_t i = 0; i < bytes.size() && i < 3; ++i) message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    DeliverShort(message);
  }

 private:
  void Detach() override {
    if (core_->openIn == this) core_->openIn = nullptr;
  }

  std::shared_ptr<SimulatedDeviceCore> core_;
};

}  // namespace

void SimulatedDeviceCore::Run() {
  std::deque<InProcessMessage> batch;
  std::vector<Answer> made;
  std::vector<std::vector<uint8_t>> due;
  for (;;) {
    SimulatedDeviceConfig config;
    {
      std::unique_lock lock(queueMutex_);
      for (;;) {
        if (quit_) return;
        if (!received_.empty()) break;
        if (answers_.empty()) {
          queueCv_.wait(lock);
        } else if (answers_.front().due <= Clock::now()) {
          break;
        } else {
          queueCv_.wait_until(lock, answers_.front().due);
        }
      }
      batch.swap(received_);
      config = config_;
    }

    // Answers leave in the order of their messages: a shortened delay does
    // not let a later answer overtake an earlier one.
    responder_.SetChannelMask(config.channelMask);
    for (const InProcessMessage& item : batch) {
      std::optional<std::vector<uint8_t>> answer;
      if (item.isSysEx) {
        answer = responder_.ReceiveSysEx(item.sysex.data(), item.sysex.size());
      } else {
        answer = responder_.ReceiveShort(PackedStatus(item.shortMessage), PackedData1(item.shortMessage),
                                         PackedData2(item.shortMessage), item.arrival);
      }
      if (!answer) continue;
      lastDue_ = std::max(lastDue_, item.arrival + config.delay);
      made.push_back({std::move(*answer), lastDue_});
    }
    batch.clear();

    {
      std::lock_guard lock(queueMutex_);
      for (Answer& answer : made) {
        if (answers_.size() >= kSimulatedDeviceMaxPendingAnswers) {
          dropped_.fetch_add(1);
        } else {
          answers_.push_back(std::move(answer));
        }
      }
      const Clock::time_point now = Clock::now();
      while (!answers_.empty() && answers_.front().due <= now) {
        due.push_back(std::move(answers_.front().bytes));
        answers_.pop_front();
        sent_.fetch_add(1);
      }
    }
    made.clear();

    for (const std::vector<uint8_t>& bytes : due) {
      std::lock_guard lock(callbackMutex);
      if (openIn != nullptr) openIn->Deliver(bytes);
    }
    due.clear();
  }
}

SimulatedDeviceBackend::SimulatedDeviceBackend(SimulatedDeviceConfig config) : core_(std::make_shared<SimulatedDeviceCore>(config)) {}
SimulatedDeviceBackend::~SimulatedDeviceBackend() = default;

void SimulatedDeviceBackend::SetConfig(const SimulatedDeviceConfig& config) {
  core_->ChangeConfig([&](SimulatedDeviceConfig& c) { c = config; });
}
SimulatedDeviceConfig SimulatedDeviceBackend::Config() const { return core_->Config(); }

std::chrono::microseconds SimulatedDeviceBackend::AnswerDelay() const { return core_->Config().delay; }
void SimulatedDeviceBackend::SetAnswerDelay(std::chrono::microseconds delay) {
  core_->ChangeConfig([&](SimulatedDeviceConfig& c) { c.delay = delay; });
}
uint16_t SimulatedDeviceBackend::ChannelMask() const { return core_->Config().channelMask; }
void SimulatedDeviceBackend::SetChannelMask(uint16_t mask) {
  core_->ChangeConfig([&](SimulatedDeviceConfig& c) { c.channelMask = mask; });
}
uint64_t SimulatedDeviceBackend::MessagesReceived() const { return core_->Received(); }
uint64_t SimulatedDeviceBackend::AnswersSent() const { return core_->Sent(); }
uint64_t SimulatedDeviceBackend::AnswersDropped() const { return core_->Dropped(); }

MMRESULT SimulatedDeviceBackend::OutGetDevCaps(uint32_t id, std::string& name) {
  if (id != 0) return MMSYSERR_BADDEVICEID;
  name = kSimulatedDeviceName;
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedDeviceBackend::InGetDevCaps(uint32_t id, std::string& name) { return OutGetDevCaps(id, name); }

MMRESULT SimulatedDeviceBackend::OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) {
  if (id != 0) return MMSYSERR_BADDEVICEID;
  std::lock_guard lock(core_->callbackMutex);
  if (core_->outOpen) return MMSYSERR_ALLOCATED;
  core_->outOpen = true;
  port = std::make_unique<InProcessOutPort>(core_, SysExLimit{kMaxSysEx, "the simulated device reads"});
  return MMSYSERR_NOERROR;
}

MMRESULT SimulatedDeviceBackend::InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) {
  if (id != 0) return MMSYSERR_BADDEVICEID;
  if (proc == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(core_->callbackMutex);
  if (core_->openIn != nullptr) return MMSYSERR_ALLOCATED;
  auto in = std::make_unique<SimulatedDeviceInPort>(core_, proc, instance);
  core_->openIn = in.get();
  port = std::move(in);
  return MMSYSERR_NOERROR;
}

std::unique_ptr<SimulatedDeviceBackend> MakeSimulatedDeviceBackend(SimulatedDeviceConfig config) {
  return std::make_unique<SimulatedDeviceBackend>(config);
}

}  // namespace quillon::midi
