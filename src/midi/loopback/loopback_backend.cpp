#include "midi/loopback/loopback_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/in_process_in_port.h"
#include "midi/in_process_out_port.h"

namespace quillon::midi {

namespace {

// Messages on their way from the output to the input, bounded so that a
// sender that outruns the receiver gets "busy" instead of eating memory.
constexpr size_t kWireCapacity = 1 << 20;
// The largest SysEx message the loopback carries whole.
constexpr size_t kMaxSysEx = 64u << 20;

class LoopbackInPort;

// What the backend and its open ports share. It owns the delivery thread,
// which takes messages off the wire and calls the input's callback.
class LoopbackCore final : public InProcessOutSink {
 public:
  LoopbackCore() : thread_([this] { Run(); }) {}
  ~LoopbackCore() {
    {
      std::lock_guard lock(wireMutex_);
      quit_ = true;
    }
    wireCv_.notify_one();
    thread_.join();
  }

  // Puts a message from the output on the wire.
  MMRESULT Take(InProcessMessage&& item) override {
    {
      std::lock_guard lock(wireMutex_);
      if (wire_.size() >= kWireCapacity) return MIDIERR_NOTREADY;
      wire_.push_back(std::move(item));
      outSent_ = ++pushed_;
    }
    wireCv_.notify_one();
    return MMSYSERR_NOERROR;
  }

  // Returns once what the output sent has left the wire (delivered, or
  // dropped for want of a started input), so that the last message before a
  // close is not lost; MIDIERR_STILLPLAYING when that takes too long.
  MMRESULT Drain() override {
    std::unique_lock lock(wireMutex_);
    const uint64_t sent = outSent_;
    const bool drained = deliveredCv_.wait_for(lock, std::chrono::seconds(2), [&] { return delivered_ >= sent; });
    return drained ? MMSYSERR_NOERROR : MIDIERR_STILLPLAYING;
  }

  void ReleaseOut() override {
    std::lock_guard lock(callbackMutex);
    outOpen = false;
  }

  // A new output has sent nothing yet. Called with the callback mutex held.
  void OutOpened() {
    outOpen = true;
    std::lock_guard lock(wireMutex_);
    outSent_ = 0;
  }

  // Held while the input's callback runs; guards openIn_ and its started
  // state, so that stopping or closing the input waits for a callback in
  // progress and no callback comes afterwards.
  std::mutex callbackMutex;
  LoopbackInPort* openIn = nullptr;
  bool outOpen = false;  // guarded by callbackMutex

 private:
  void Run();

  std::mutex wireMutex_;
  std::condition_variable wireCv_;
  std::condition_variable deliveredCv_;
  std::deque<InProcessMessage> wire_;
  uint64_t pushed_ = 0;     // guarded by wireMutex_
  uint64_t outSent_ = 0;    // the last pushed by the open output; guarded by wireMutex_
  uint64_t delivered_ = 0;  // guarded by wireMutex_
  bool quit_ = false;
  std::thread thread_;
};

class LoopbackInPort : public InProcessInPort {
 public:
  LoopbackInPort(std::shared_ptr<LoopbackCore> core, MidiInProc proc, uintptr_t instance)
      : InProcessInPort(core->callbackMutex, proc, instance), core_(std::move(core)) {}

  ~LoopbackInPort() override {
    std::lock_guard lock(core_->callbackMutex);
    Detach();
  }

  // On the delivery thread, with the callback mutex held.
  void Deliver(const InProcessMessage& item) {
    if (item.isSysEx) {
      DeliverSysEx(item.sysex.data(), item.sysex.size());
    } else {
      DeliverShort(item.shortMessage);
    }
  }

 private:
  void Detach() override {
    if (core_->openIn == this) core_->openIn = nullptr;
  }

  std::shared_ptr<LoopbackCore> core_;
};

void LoopbackCore::Run() {
  std::deque<InProcessMessage> batch;
  for (;;) {
    {
      std::unique_lock lock(wireMutex_);
      wireCv_.wait(lock, [this] { return quit_ || !wire_.empty(); });
      if (quit_) return;
      batch.swap(wire_);
    }
    for (const InProcessMessage& item : batch) {
      std::lock_guard lock(callbackMutex);
      if (openIn != nullptr) openIn->Deliver(item);
    }
    {
      std::lock_guard lock(wireMutex_);
      delivered_ += batch.size();
    }
    deliveredCv_.notify_all();
    batch.clear();
  }
}

class LoopbackBackend : public Backend {
 public:
  LoopbackBackend() : core_(std::make_shared<LoopbackCore>()) {}

  const char* ShortName() const override { return "loopback"; }
  uint32_t OutGetNumDevs() override { return 1; }
  uint32_t InGetNumDevs() override { return 1; }

  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    name = kLoopbackName;
    return MMSYSERR_NOERROR;
  }
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override { return OutGetDevCaps(id, name); }

  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    std::lock_guard lock(core_->callbackMutex);
    if (core_->outOpen) return MMSYSERR_ALLOCATED;
    core_->OutOpened();
    port = std::make_unique<InProcessOutPort>(core_, SysExLimit{kMaxSysEx, "the loopback carries"});
    return MMSYSERR_NOERROR;
  }

  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    if (proc == nullptr) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(core_->callbackMutex);
    if (core_->openIn != nullptr) return MMSYSERR_ALLOCATED;
    auto in = std::make_unique<LoopbackInPort>(core_, proc, instance);
    core_->openIn = in.get();
    port = std::move(in);
    return MMSYSERR_NOERROR;
  }

 private:
  std::shared_ptr<LoopbackCore> core_;
};

}  // namespace

std::unique_ptr<Backend> MakeLoopbackBackend() { return std::make_unique<LoopbackBackend>(); }

}  // namespace quillon::midi
