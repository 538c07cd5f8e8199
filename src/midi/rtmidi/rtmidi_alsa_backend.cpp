#include "midi/rtmidi/rtmidi_alsa_backend.h"

#include "midi/output_headers.h"

// Thread model
// - The caller's thread (normally the GUI thread): every Backend, OutPort and
//   InPort method. A port's methods may be called from more than one thread;
//   each port serialises them with its own locks.
// - RtMidi's ALSA input thread (started when an input opens): OnMessage,
//   which only hands the bytes to DeliveringInPort::Take (see
//   input_delivery.h for the delivery thread).
// - RtMidi's error callback (OnRtMidiError) runs on the thread that called
//   the failing RtMidi function.
//
// Known limit: this could not be run here (no /dev/snd/seq). It is RtMidi's
// ALSA code behind the same ports, with errors taken from RtMidi's error
// callback; a sequencer that exists but cannot be opened makes RtMidi print
// one line before it throws (caught).

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/client_names.h"
#include "midi/input_delivery.h"
#include "midi/midi_bytes.h"

namespace quillon::midi {

namespace {

constexpr const char* kNamePrefix = "ALSA: ";
constexpr const char* kOutPortShortName = "out";
constexpr const char* kInPortShortName = "in";

// Is the ALSA sequencer there at all? Without it RtMidi prints to stderr and
// throws from its constructor; we do not even try.
bool AlsaSequencerPresent() { return access("/dev/snd/seq", F_OK) == 0; }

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

// Opens RtMidi's port `rtIndex` of `rt`, which must still be called
// `rtName`.
template <class RtClass>
MMRESULT OpenRtPort(RtClass& rt, RtErrorSink& errors, ErrorLog& log, uint32_t rtIndex, const std::string& rtName,
                    const char* shortName) {
  try {
    if (rt.getPortCount() <= rtIndex || rt.getPortName(rtIndex) != rtName) return QMIDIERR_CHANGED;
    const uint64_t before = errors.count.load();
    rt.openPort(rtIndex, shortName);
    if (errors.count.load() != before || !rt.isPortOpen()) return MMSYSERR_ERROR;
  } catch (const RtMidiError& e) {
    log.Record(e.getMessage());
    return MMSYSERR_NOTENABLED;
  } catch (...) {
    return MMSYSERR_ERROR;
  }
  return MMSYSERR_NOERROR;
}

// ---- output ----

class AlsaOutPort final : public OutPort {
 public:
  explicit AlsaOutPort(std::shared_ptr<ErrorLog> log) : log_(std::move(log)) { errors_.log = log_.get(); }
  ~AlsaOutPort() override { Close(); }

  MMRESULT Open(uint32_t rtIndex, const std::string& rtName) {
    try {
      rt_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, NextClientName());
      rt_->setErrorCallback(&OnRtMidiError, &errors_);
    } catch (const RtMidiError& e) {
      log_->Record(e.getMessage());
      return MMSYSERR_NOTENABLED;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    const MMRESULT r = OpenRtPort(*rt_, errors_, *log_, rtIndex, rtName, kOutPortShortName);
    if (r != MMSYSERR_NOERROR) return r;
    open_ = true;
    return MMSYSERR_NOERROR;
  }

  MMRESULT ShortMsg(uint32_t message) override {
    const uint8_t status = PackedStatus(message);
    const size_t length = ShortMessageLength(status);
    if (length == 0) return MMSYSERR_INVALPARAM;
    const uint8_t bytes[3] = {status, PackedData1(message), PackedData2(message)};
    return Send(bytes, length);
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return PrepareOutHeader(hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override { return UnprepareOutHeader(hdr); }

  // Sends the bytes as they are and marks the header done once RtMidi has
  // them (ALSA copies them).
  MMRESULT LongMsg(MidiHdr* hdr) override {
    if (hdr == nullptr || (hdr->lpData == nullptr && hdr->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
    const uint32_t flags = hdr->dwFlags.load();
    if ((flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    if (hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    hdr->dwFlags.store((flags & ~MHDR_DONE) | MHDR_INQUEUE);
    const MMRESULT r = Send(reinterpret_cast<const uint8_t*>(hdr->lpData), hdr->dwBufferLength);
    uint32_t now = hdr->dwFlags.load() & ~MHDR_INQUEUE;
    if (r == MMSYSERR_NOERROR) now |= MHDR_DONE;
    hdr->dwFlags.store(now);
    return r;
  }

  // Long messages are handed to RtMidi at once: none is pending.
  MMRESULT Reset() override { return MMSYSERR_NOERROR; }

  MMRESULT Close() override {
    std::lock_guard lock(mutex_);
    open_ = false;
    if (rt_) {
      try {
        rt_->closePort();
      } catch (...) {
      }
      rt_.reset();
    }
    return MMSYSERR_NOERROR;
  }

 private:
  MMRESULT Send(const uint8_t* bytes, size_t length) {
    std::lock_guard lock(mutex_);
    if (!open_ || !rt_) return MMSYSERR_INVALHANDLE;
    const uint64_t before = errors_.count.load();
    try {
      rt_->sendMessage(bytes, length);
    } catch (const RtMidiError& e) {
      log_->Record(e.getMessage());
      return MMSYSERR_ERROR;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    return errors_.count.load() != before ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }

  std::shared_ptr<ErrorLog> log_;  // the backend's
  RtErrorSink errors_;  // outlives rt_
  std::unique_ptr<RtMidiOut> rt_;
  std::mutex mutex_;  // serialises sending and closing
  bool open_ = false;
};

// ---- input ----

class AlsaInPort final : public DeliveringInPort {
 public:
  AlsaInPort(std::shared_ptr<ErrorLog> log, MidiInProc proc, uintptr_t instance)
      : DeliveringInPort(proc, instance), log_(std::move(log)) {
    errors_.log = log_.get();
  }
  ~AlsaInPort() override { Shutdown(); }

  MMRESULT Open(uint32_t rtIndex, const std::string& rtName) {
    try {
      // The queue limit matters not: with a callback RtMidi queues nothing.
      rt_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, NextClientName(), 100);
      rt_->setErrorCallback(&OnRtMidiError, &errors_);
      rt_->setCallback(&AlsaInPort::OnMessage, this);
      rt_->ignoreTypes(false, false, false);
    } catch (const RtMidiError& e) {
      log_->Record(e.getMessage());
      return MMSYSERR_NOTENABLED;
    } catch (...) {
      return MMSYSERR_ERROR;
    }
    const MMRESULT r = OpenRtPort(*rt_, errors_, *log_, rtIndex, rtName, kInPortShortName);
    if (r != MMSYSERR_NOERROR) return r;
    MarkOpen();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close() override {
    if (BuffersQueued()) return MIDIERR_STILLPLAYING;
    Shutdown();
    return MMSYSERR_NOERROR;
  }

 private:
  // RtMidi's ALSA input thread.
  static void OnMessage(double /*deltaTime*/, std::vector<unsigned char>* message, void* user) {
    if (message == nullptr) return;
    static_cast<AlsaInPort*>(user)->Take(message->data(), message->size());
  }

  // RtMidi's destructor joins its input thread: no OnMessage after it.
  void Shutdown() {
    StopAccepting();
    rt_.reset();
    StopDelivery();
  }

  std::shared_ptr<ErrorLog> log_;  // the backend's
  RtErrorSink errors_;  // outlives rt_
  std::unique_ptr<RtMidiIn> rt_;
};

// ---- the backend ----

class RtMidiAlsaBackend final : public Backend {
 public:
  const char* ShortName() const override { return "alsa"; }

  uint32_t OutGetNumDevs() override { return Enumerate(true); }
  uint32_t InGetNumDevs() override { return Enumerate(false); }
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override { return Caps(outs_, id, name); }
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override { return Caps(ins_, id, name); }

  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override {
    port.reset();
    errors_->Record({});
    Entry entry;
    if (!Lookup(outs_, id, entry)) return MMSYSERR_BADDEVICEID;
    auto p = std::make_unique<AlsaOutPort>(errors_);
    const MMRESULT r = p->Open(entry.rtIndex, entry.rtName);
    if (r != MMSYSERR_NOERROR) return r;
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override {
    port.reset();
    errors_->Record({});
    Entry entry;
    if (!Lookup(ins_, id, entry)) return MMSYSERR_BADDEVICEID;
    if (proc == nullptr) return MMSYSERR_INVALPARAM;
    auto p = std::make_unique<AlsaInPort>(errors_, proc, instance);
    const MMRESULT r = p->Open(entry.rtIndex, entry.rtName);
    if (r != MMSYSERR_NOERROR) return r;
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  std::string LastErrorText() const override { return errors_->Last(); }

 private:
  struct Entry {
    uint32_t rtIndex = 0;  // RtMidi's port number
    std::string rtName;    // RtMidi's port name
  };

  uint32_t Enumerate(bool output) {
    std::vector<Entry> found;
    if (AlsaSequencerPresent()) {
      try {
        std::vector<std::pair<uint32_t, std::string>> ports;
        if (output) {
          ListPorts<RtMidiOut>(ports);
        } else {
          ListPorts<RtMidiIn>(ports);
        }
        for (auto& [index, name] : ports) {
          if (!name.empty() && !IsOwnPort(name)) found.push_back({index, std::move(name)});
        }
      } catch (const RtMidiError& e) {
        errors_->Record(e.getMessage());
        found.clear();
      } catch (...) {
        found.clear();
      }
    }
    std::lock_guard lock(mutex_);
    (output ? outs_ : ins_) = std::move(found);
    return static_cast<uint32_t>((output ? outs_ : ins_).size());
  }

  // RtMidi's ports in its numbering: for an output the ports we can send
  // to, for an input those we can receive from.
  template <class RtClass>
  void ListPorts(std::vector<std::pair<uint32_t, std::string>>& ports) {
    RtErrorSink sink;
    sink.log = errors_.get();
    RtClass rt(RtMidi::LINUX_ALSA, NextClientName());
    rt.setErrorCallback(&OnRtMidiError, &sink);
    const unsigned int count = rt.getPortCount();
    for (unsigned int i = 0; i < count; ++i) ports.emplace_back(i, rt.getPortName(i));
  }

  MMRESULT Caps(const std::vector<Entry>& list, uint32_t id, std::string& name) {
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return MMSYSERR_BADDEVICEID;
    name = kNamePrefix + list[id].rtName;
    return MMSYSERR_NOERROR;
  }

  bool Lookup(const std::vector<Entry>& list, uint32_t id, Entry& entry) {
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return false;
    entry = list[id];
    return true;
  }

  std::shared_ptr<ErrorLog> errors_ = std::make_shared<ErrorLog>();
  std::mutex mutex_;  // guards the snapshots
  std::vector<Entry> outs_;
  std::vector<Entry> ins_;
};

}  // namespace

std::unique_ptr<Backend> MakeRtMidiAlsaBackend() { return std::make_unique<RtMidiAlsaBackend>(); }


}  // namespace quillon::midi
