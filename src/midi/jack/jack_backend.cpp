/*
 * Presents the JACK server's MIDI ports as numbered devices and opens them. Enumerating stores a
 * snapshot of port names, and an id is an index into the latest one for its direction. An open
 * looks up the name, has CheckTarget confirm it with the server, then opens a port object on the
 * client that Host shares. The free functions at the end reach JACK-specific details of a port
 * through dynamic_cast.
 */
#include "midi/jack/jack_backend.h"

// Thread model: every Backend method runs on the caller's thread (normally
// the GUI thread); the ports state their own threads.

#include <mutex>
#include <vector>

#include "midi/client_names.h"
#include "midi/jack/jack_client.h"
#include "midi/jack/jack_in_port.h"
#include "midi/jack/jack_out_port.h"

namespace quillon::midi {

namespace {

using jack::JackInPort;
using jack::JackHost;
using jack::JackOutPort;

// Added only to the name Caps reports. The snapshots hold the bare JACK name, which is what
// checking and opening a port need.
constexpr const char* kNamePrefix = "JACK: ";

class JackBackend final : public Backend {
 public:
  JackBackend() { jack::PrepareJackProcess(); }

  const char* ShortName() const override { return "jack"; }

  uint32_t OutGetNumDevs() override { return Enumerate(true); }
  uint32_t InGetNumDevs() override { return Enumerate(false); }
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override { return Caps(outs_, id, name); }
  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override { return Caps(ins_, id, name); }

  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override {
    // Emptied first, so that a failed open leaves the caller with no port.
    port.reset();
    SetError({});
    std::string target;
    if (!Lookup(outs_, id, target)) return MMSYSERR_BADDEVICEID;
    // The flag describes the far end: we send to a port that JACK calls an input. InOpen asks for
    // the opposite.
    const MMRESULT check = CheckTarget(target, JackPortIsInput);
    if (check != MMSYSERR_NOERROR) return check;
    auto p = std::make_unique<JackOutPort>();
    const MMRESULT r = p->Open(Host(), target);
    if (r != MMSYSERR_NOERROR) {
      // The text is copied out here because the failed port is destroyed on return.
      SetError(p->LastErrorText());
      return r;
    }
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override {
    port.reset();
    SetError({});
    std::string source;
    if (!Lookup(ins_, id, source)) return MMSYSERR_BADDEVICEID;
    if (proc == nullptr) return MMSYSERR_INVALPARAM;
    const MMRESULT check = CheckTarget(source, JackPortIsOutput);
    if (check != MMSYSERR_NOERROR) return check;
    auto p = std::make_unique<JackInPort>(proc, instance);
    const MMRESULT r = p->Open(Host(), source);
    if (r != MMSYSERR_NOERROR) {
      SetError(p->LastErrorText());
      return r;
    }
    port = std::move(p);
    return MMSYSERR_NOERROR;
  }

  std::string LastErrorText() const override {
    std::lock_guard lock(mutex_);
    return lastError_;
  }

 private:
  // The client, opened again when the server it knew went away; null
  // without a server. Open ports keep the client they were opened on.
  std::shared_ptr<JackHost> Host() {
    // Held while a client is opened, so two callers cannot open one each. mutex_ is separate, so
    // reading a name or the error text does not wait for the server.
    std::lock_guard lock(hostMutex_);
    if (host_ && host_->Alive()) return host_;
    host_.reset();
    // May give null; host_ then stays empty and the next call tries again.
    host_ = JackHost::Open();
    return host_;
  }

  // The port of the snapshot must still be there, and be what it was.
  MMRESULT CheckTarget(const std::string& name, unsigned long flags) {
    const auto host = Host();
    if (!host) {
      // JACK's own message says why (for example that no server runs).
      const std::string jackSays = jack::LastJackMessage();
      SetError(jackSays.empty() ? "JACK server not reachable" : "JACK server not reachable: " + jackSays);
      return MIDIERR_NODEVICE;
    }
    if (!host->PortExists(name, flags)) {
      SetError("JACK port " + name + " is gone");
      // A different code from the missing server above, so the caller can tell an outdated list
      // from a server it cannot reach.
      return QMIDIERR_CHANGED;
    }
    return MMSYSERR_NOERROR;
  }

  // For an output the ports we can send to, for an input those we can
  // receive from; our own left out.
  uint32_t Enumerate(bool output) {
    std::vector<std::string> found;
    // Without a server the found list stays empty and still replaces the snapshot, so the old ids
    // are refused from then on.
    if (const auto host = Host()) {
      for (auto& name : host->MidiPorts(output ? JackPortIsInput : JackPortIsOutput)) {
        if (!name.empty() && !IsOwnPort(name)) found.push_back(std::move(name));
      }
    }
    // Taken only after the server has been asked. Storing the list and counting it under one lock
    // makes the returned count match the snapshot just stored.
    std::lock_guard lock(mutex_);
    (output ? outs_ : ins_) = std::move(found);
    return static_cast<uint32_t>((output ? outs_ : ins_).size());
  }

  MMRESULT Caps(const std::vector<std::string>& list, uint32_t id, std::string& name) {
    // The list comes in as a reference to outs_ or ins_, so its contents are first read here,
    // under the lock that Enumerate takes to replace them.
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return MMSYSERR_BADDEVICEID;
    name = kNamePrefix + list[id];
    return MMSYSERR_NOERROR;
  }

  bool Lookup(const std::vector<std::string>& list, uint32_t id, std::string& name) {
    std::lock_guard lock(mutex_);
    if (id >= list.size()) return false;
    // Copied, so the open can go on with the name after the lock is released, even if another
    // enumeration replaces the list.
    name = list[id];
    return true;
  }

  void SetError(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastError_ = text;
  }

  std::mutex hostMutex_;
  std::shared_ptr<JackHost> host_;
  mutable std::mutex mutex_;  // guards the snapshots and the error text
  std::vector<std::string> outs_;
  std::vector<std::string> ins_;
  std::string lastError_;
};

}  // namespace

std::unique_ptr<Backend> MakeJackBackend() { return std::make_unique<JackBackend>(); }

// Returns false and leaves name untouched for a null port, a port of another type and a JACK port
// that has no name.
bool GetJackPortName(OutPort* port, std::string& name) {
  auto* p = dynamic_cast<JackOutPort*>(port);
  if (p == nullptr || p->PortName().empty()) return false;
  name = p->PortName();
  return true;
}

bool GetJackPortName(InPort* port, std::string& name) {
  auto* p = dynamic_cast<JackInPort*>(port);
  if (p == nullptr || p->PortName().empty()) return false;
  name = p->PortName();
  return true;
}

size_t JackMaxMessageBytes(OutPort* port) {
  auto* p = dynamic_cast<JackOutPort*>(port);
  // 0 tells the caller that this is not a JACK output, and is not a size limit.
  return p == nullptr ? 0 : p->MaxMessageBytes();
}

std::string JackPortErrorText(OutPort* port) {
  auto* p = dynamic_cast<JackOutPort*>(port);
  return p == nullptr ? std::string() : p->LastErrorText();
}

std::string JackPortErrorText(InPort* port) {
  auto* p = dynamic_cast<JackInPort*>(port);
  return p == nullptr ? std::string() : p->LastErrorText();
}

bool GetJackCycleStats(InPort* port, JackCycleStats& stats) {
  auto* p = dynamic_cast<JackInPort*>(port);
  if (p == nullptr) return false;
  // Read once, so the four timing values come from a single call. The torn cycles come from a
  // second call and may be slightly newer.
  const jack::CycleTiming timing = p->Timing();
  stats.cycles = timing.cycles;
  stats.lateCycles = timing.late;
  stats.longestCallbackUs = timing.longestUs;
  stats.callbackUsTotal = timing.totalUs;
  stats.tornCycles = p->TornCycles();
  return true;
}


}  // namespace quillon::midi
