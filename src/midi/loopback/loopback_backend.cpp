#include "midi/loopback/loopback_backend.h"

#include "midi/output_headers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/in_process_in_port.h"
#include "midi/midi_bytes.h"

namespace quillon::midi {

namespace {

// Messages on their way from the output to the input, bounded so that a
// sender that outruns the receiver gets "busy" instead of eating memory.
constexpr size_t kWireCapacity = 1 << 20;
// The largest SysEx message the loopback carries whole.
constexpr size_t kMaxSysEx = 64u << 20;

struct WireItem {
  uint32_t shortMessage = 0;
  std::vector<uint8_t> sysex;
  bool isSysEx = false;
};

class LoopbackInPort;

// What the backend and its open ports share. It owns the delivery thread,
// which takes messages off the wire and calls the input's callback.
class LoopbackCore {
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

  // Puts a message on the wire; answers its sequence number in `sequence`.
  MMRESULT Push(WireItem&& item, uint64_t& sequence) {
    {
      std::lock_guard lock(wireMutex_);
      if (wire_.size() >= kWireCapacity) return MIDIERR_NOTREADY;
      wire_.push_back(std::move(item));
      sequence = ++pushed_;
    }
    wireCv_.notify_one();
    return MMSYSERR_NOERROR;
  }

  // Waits until every message up to `sequence` has left the wire (delivered,
  // or dropped for want of a started input); false after `timeout`.
  bool WaitDelivered(uint64_t sequence, std::chrono::milliseconds timeout) {
    std::unique_lock lock(wireMutex_);
    return deliveredCv_.wait_for(lock, timeout, [&] { return delivered_ >= sequence; });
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
  std::deque<WireItem> wire_;
  uint64_t pushed_ = 0;     // guarded by wireMutex_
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
  void Deliver(const WireItem& item) {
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
  std::deque<WireItem> batch;
  for (;;) {
    {
      std::unique_lock lock(wireMutex_);
      wireCv_.wait(lock, [this] { return quit_ || !wire_.empty(); });
      if (quit_) return;
      batch.swap(wire_);
    }
    for (const WireItem& item : batch) {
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

class LoopbackOutPort : public OutPort {
 public:
  explicit LoopbackOutPort(std::shared_ptr<LoopbackCore> core) : core_(std::move(core)) {}
  ~LoopbackOutPort() override { Close(); }

  MMRESULT ShortMsg(uint32_t message) override {
    lastError_.clear();
    const size_t length = ShortMessageLength(PackedStatus(message));
    if (length == 0) return MMSYSERR_INVALPARAM;
    // Only the bytes the status calls for travel.
    const uint32_t mask = length == 1 ? 0xFFu : (length == 2 ? 0xFFFFu : 0xFFFFFFu);
    WireItem item;
    item.shortMessage = message & mask;
    return core_->Push(std::move(item), lastSent_);
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return PrepareOutHeader(hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override { return UnprepareOutHeader(hdr); }

  MMRESULT LongMsg(MidiHdr* hdr) override {
    if (hdr == nullptr) return MMSYSERR_INVALPARAM;
    if ((hdr->dwFlags.load() & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if (hdr->dwBufferLength > kMaxSysEx) {
      lastError_ = "SysEx of " + std::to_string(hdr->dwBufferLength) + " bytes, the loopback carries at most " +
                   std::to_string(kMaxSysEx);
      return QMIDIERR_TOOLONG;
    }
    lastError_.clear();
    WireItem item;
    item.isSysEx = true;
    item.sysex.assign(hdr->lpData, hdr->lpData + hdr->dwBufferLength);
    const MMRESULT r = core_->Push(std::move(item), lastSent_);
    // The bytes are copied: the header is done at once.
    if (r == MMSYSERR_NOERROR) hdr->dwFlags.fetch_or(MHDR_DONE);
    return r;
  }

  MMRESULT Reset() override { return MMSYSERR_NOERROR; }

  std::string LastErrorText() const override { return lastError_; }

  // Returns once what was sent has left the wire, so that the last message
  // before a close is not lost.
  MMRESULT Close() override {
    if (!open_) return MMSYSERR_NOERROR;
    const bool drained = core_->WaitDelivered(lastSent_, std::chrono::seconds(2));
    std::lock_guard lock(core_->callbackMutex);
    open_ = false;
    core_->outOpen = false;
    return drained ? MMSYSERR_NOERROR : MIDIERR_STILLPLAYING;
  }

 private:
  std::shared_ptr<LoopbackCore> core_;
  bool open_ = true;
  uint64_t lastSent_ = 0;
  std::string lastError_;  // why the last long message was refused
};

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
    core_->outOpen = true;
    port = std::make_unique<LoopbackOutPort>(core_);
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
