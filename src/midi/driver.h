#pragma once

// The driver interface under the port layer: the operations and result
// codes of a multimedia MIDI driver (device count and capabilities, open,
// close, short messages, long messages with a done flag, input buffers,
// start, stop, reset, error texts, and an input callback), implemented by
// one backend per system MIDI API and by the built-in loopback and test
// device.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::midi {

// Result codes. The values are those of the Windows multimedia API, so the
// WinMM backend passes its codes through unchanged.
using MMRESULT = uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;
inline constexpr MMRESULT MIDIERR_NODEVICE = 68;
// Codes of our own, above the range the Windows API uses.
inline constexpr MMRESULT QMIDIERR_TIMEOUT = 0x4000;   // a long message was not done in time
inline constexpr MMRESULT QMIDIERR_TOOLONG = 0x4001;   // a message the device cannot carry whole
inline constexpr MMRESULT QMIDIERR_CHANGED = 0x4002;   // the device list changed since enumeration

// The text of a result code, or false for a code without one.
bool StandardErrorText(MMRESULT code, std::string& text);

// Header flags.
inline constexpr uint32_t MHDR_DONE = 1;
inline constexpr uint32_t MHDR_PREPARED = 2;
inline constexpr uint32_t MHDR_INQUEUE = 4;

// A buffer header for long (SysEx) messages. The driver writes
// dwBytesRecorded and dwFlags from its own thread; a header stays at one
// place in memory while the driver holds it.
struct MidiHdr {
  char* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  std::atomic<uint32_t> dwFlags{0};
  void* backendData = nullptr;  // for the backend's own use
};

// Input callback messages.
inline constexpr uint32_t MIM_OPEN = 961;
inline constexpr uint32_t MIM_CLOSE = 962;
inline constexpr uint32_t MIM_DATA = 963;
inline constexpr uint32_t MIM_LONGDATA = 964;
inline constexpr uint32_t MIM_ERROR = 965;
inline constexpr uint32_t MIM_LONGERROR = 966;
inline constexpr uint32_t MIM_MOREDATA = 972;

class InPort;

// The input callback: called on a thread of the driver with the port, the
// message, the instance data given at open and two parameters (MIM_DATA:
// the packed short message and a time stamp in milliseconds; MIM_LONGDATA
// and MIM_LONGERROR: the MidiHdr*). It must return promptly and never wait
// for the thread that opens, stops, resets or closes the port.
using MidiInProc = void (*)(InPort* port, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// An open output.
class OutPort {
 public:
  virtual ~OutPort() = default;
  // A short message packed as status | data1 << 8 | data2 << 16. Only the
  // bytes its status calls for are sent (see ShortMessageLength).
  virtual MMRESULT ShortMsg(uint32_t message) = 0;
  virtual MMRESULT PrepareHeader(MidiHdr* hdr) = 0;
  virtual MMRESULT UnprepareHeader(MidiHdr* hdr) = 0;
  // Sends the header's bytes; sets MHDR_DONE, possibly from another thread,
  // once the driver no longer needs them.
  virtual MMRESULT LongMsg(MidiHdr* hdr) = 0;
  // Ends pending long messages, marking their headers done.
  virtual MMRESULT Reset() = 0;
  // Closes the port; the object is destroyed afterwards whatever the result.
  virtual MMRESULT Close() = 0;
  // Why the last refused ShortMsg or LongMsg was refused, when the port
  // knows more than its code's text says (for QMIDIERR_TOOLONG the size and
  // the limit: "SysEx of 16380 bytes, JACK carries at most 16379"); empty
  // when the code's text says it all. Asked on the sending thread, right
  // after the refusal.
  virtual std::string LastErrorText() const { return {}; }

  // For a port that puts messages on their way later than the call that
  // takes them (JACK: in its next process cycle), when each one went. The
  // port numbers the messages it takes from 1, in order; TakenCount() read
  // on the sending thread right after a send that succeeded is that
  // message's number, as long as no other thread sends on the port
  // meanwhile. SentAt(n) is when message n went on its way, on the steady
  // clock; nothing while it has not yet, once the port no longer remembers
  // it (the last few thousand), or for a port that sends in the call itself
  // (whose callers take the call's time). Both may be asked on any thread.
  virtual uint64_t TakenCount() const { return 0; }
  virtual std::optional<std::chrono::steady_clock::time_point> SentAt(uint64_t) const { return std::nullopt; }
};

// For an input that takes messages in on one thread and calls its callback
// from another (the ALSA and JACK inputs: JACK's process cycle takes them
// in, a delivery thread of ours calls back): when the message now being
// delivered on this thread was taken in, on the steady clock; nothing
// outside such a callback. The port layer's handlers stamp arrivals with
// it, so that an arrival's time does not include the wait for the delivery
// thread to run. Such a driver sets it around each callback, and clears it.
std::optional<std::chrono::steady_clock::time_point> DeliveredInputTakenAt();
void SetDeliveredInputTakenAt(std::optional<std::chrono::steady_clock::time_point> at);

// An open input. No callback arrives after Close returns.
class InPort {
 public:
  virtual ~InPort() = default;
  virtual MMRESULT PrepareHeader(MidiHdr* hdr) = 0;
  virtual MMRESULT UnprepareHeader(MidiHdr* hdr) = 0;
  // Queues a prepared buffer for SysEx data. May be called from inside the
  // callback.
  virtual MMRESULT AddBuffer(MidiHdr* hdr) = 0;
  virtual MMRESULT Start() = 0;
  // Stops input; a buffer holding part of a SysEx message is returned done.
  virtual MMRESULT Stop() = 0;
  // Stops input and returns every queued buffer through the callback,
  // marked done, before it returns.
  virtual MMRESULT Reset() = 0;
  virtual MMRESULT Close() = 0;
};

// One MIDI API: its devices in each direction, with stable short and
// display names ("alsa", "ALSA").
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* ShortName() const = 0;

  // Enumerates the devices afresh and answers their count; never fails (an
  // API that is not available has no devices).
  virtual uint32_t OutGetNumDevs() = 0;
  virtual uint32_t InGetNumDevs() = 0;
  // The name of a device of the last enumeration.
  virtual MMRESULT OutGetDevCaps(uint32_t id, std::string& name) = 0;
  virtual MMRESULT InGetDevCaps(uint32_t id, std::string& name) = 0;

  virtual MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) = 0;
  virtual MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) = 0;

  // The text of a code this API produced; false for a code it has no text
  // for.
  virtual bool GetErrorText(MMRESULT code, std::string& text) { return StandardErrorText(code, text); }

  // The API's own words on why the last OutOpen or InOpen failed ("JACK
  // port synth:midi_in is gone"), empty when it has none. Asked on the
  // opening thread, right after the failure.
  virtual std::string LastErrorText() const { return {}; }
};

// All backends as one driver: their devices listed one after another in
// each direction (the system's APIs first, then the loopback, the test
// device last), so that a device identifier is the position in that
// combined list.
class Driver {
 public:
  explicit Driver(std::vector<std::unique_ptr<Backend>> backends);

  uint32_t OutGetNumDevs();
  uint32_t InGetNumDevs();
  MMRESULT OutGetDevCaps(uint32_t id, std::string& name);
  MMRESULT InGetDevCaps(uint32_t id, std::string& name);
  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port);
  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port);
  // Our own codes first, then the backends' texts.
  bool GetErrorText(MMRESULT code, std::string& text);
  // The backend's own words on a failed open of the device (see
  // Backend::LastErrorText).
  std::string OutOpenErrorText(uint32_t id) const;
  std::string InOpenErrorText(uint32_t id) const;

  const std::vector<std::unique_ptr<Backend>>& Backends() const { return backends_; }

 private:
  struct Slot {
    Backend* backend;
    uint32_t localId;
    std::string name;
  };
  std::vector<std::unique_ptr<Backend>> backends_;
  std::vector<Slot> outSlots_;
  std::vector<Slot> inSlots_;
};

}  // namespace quillon::midi
