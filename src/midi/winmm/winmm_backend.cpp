#include "midi/winmm/winmm_backend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "midi/driver.h"
#include "midi/midi_bytes.h"
#include "platform/text_encoding.h"

// driver.h's header flags and callback messages, taken before <windows.h>
// turns the same names into macros of its own. Below, the flags are used
// under these names and checked against WinMM's.
namespace quillon::midi {
namespace {
constexpr uint32_t kDone = MHDR_DONE;
constexpr uint32_t kPrepared = MHDR_PREPARED;
constexpr uint32_t kInQueue = MHDR_INQUEUE;
constexpr uint32_t kStateFlags = kDone | kPrepared | kInQueue;
constexpr uint32_t kMimData = MIM_DATA;
constexpr uint32_t kMimLongData = MIM_LONGDATA;
constexpr uint32_t kMimError = MIM_ERROR;
constexpr uint32_t kMimLongError = MIM_LONGERROR;
constexpr MMRESULT kInvalParam = MMSYSERR_INVALPARAM;
constexpr MMRESULT kUnprepared = MIDIERR_UNPREPARED;
constexpr MMRESULT kStillPlaying = MIDIERR_STILLPLAYING;
constexpr MMRESULT kNoDevice = MIDIERR_NODEVICE;
}  // namespace
}  // namespace quillon::midi

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

// Our codes and messages are WinMM's, so results and messages pass through.
static_assert(quillon::midi::kDone == MHDR_DONE && quillon::midi::kPrepared == MHDR_PREPARED &&
              quillon::midi::kInQueue == MHDR_INQUEUE);
static_assert(quillon::midi::kMimData == MIM_DATA && quillon::midi::kMimLongData == MIM_LONGDATA &&
              quillon::midi::kMimError == MIM_ERROR && quillon::midi::kMimLongError == MIM_LONGERROR);
static_assert(quillon::midi::kInvalParam == MMSYSERR_INVALPARAM && quillon::midi::kUnprepared == MIDIERR_UNPREPARED &&
              quillon::midi::kStillPlaying == MIDIERR_STILLPLAYING && quillon::midi::kNoDevice == MIDIERR_NODEVICE);
static_assert(sizeof(WCHAR) == 2);

namespace quillon::midi {
namespace {

// A UTF-16 text of at most `maxUnits` units, up to its first NUL, as UTF-8.
std::string WideToUtf8(const WCHAR* text, size_t maxUnits) {
  size_t n = 0;
  while (n < maxUnits && text[n] != 0) ++n;
  return platform::Utf16ToUtf8(std::string_view(reinterpret_cast<const char*>(text), n * sizeof(WCHAR)), false);
}

// WinMM identifies a device by its position in the current list. An id
// past the count of the last enumeration is out of range; when the count has
// changed since, the id may name another device than the one listed.
MMRESULT CheckDevice(uint32_t id, uint32_t listed, uint32_t now) {
  if (id >= listed) return MMSYSERR_BADDEVICEID;
  if (now != listed) return QMIDIERR_CHANGED;
  return MMSYSERR_NOERROR;
}

// Long messages. Each of our headers gets a WinMM header of its own while it
// is prepared, kept in `backendData`; the WinMM header points at the same
// buffer and leads back to ours through its dwUser. The flags and the byte
// count are copied from the WinMM header into ours at every change.

template <typename Handle>
using HeaderFunction = MMRESULT(WINAPI*)(Handle, LPMIDIHDR, UINT);

MIDIHDR* WinHeaderOf(MidiHdr* hdr) { return static_cast<MIDIHDR*>(hdr->backendData); }

template <typename Handle>
MMRESULT PrepareWinHeader(Handle handle, HeaderFunction<Handle> prepare, MidiHdr* hdr) {
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  if (hdr->backendData != nullptr) return MMSYSERR_NOERROR;  // already prepared, as WinMM answers
  auto* win = new (std::nothrow) MIDIHDR{};
  if (win == nullptr) return MMSYSERR_NOMEM;
  win->lpData = hdr->lpData;
  win->dwBufferLength = hdr->dwBufferLength;
  win->dwUser = reinterpret_cast<DWORD_PTR>(hdr);
  const MMRESULT result = prepare(handle, win, sizeof(MIDIHDR));
  if (result != MMSYSERR_NOERROR) {
    delete win;
    return result;
  }
  hdr->backendData = win;
  hdr->dwBytesRecorded = 0;
  hdr->dwFlags.store(win->dwFlags & kStateFlags);
  return result;
}

template <typename Handle>
MMRESULT UnprepareWinHeader(Handle handle, HeaderFunction<Handle> unprepare, MidiHdr* hdr) {
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  MIDIHDR* win = WinHeaderOf(hdr);
  if (win == nullptr) return MMSYSERR_NOERROR;  // not prepared: nothing to undo, as WinMM answers
  const MMRESULT result = unprepare(handle, win, sizeof(MIDIHDR));
  if (result != MMSYSERR_NOERROR) return result;  // still queued: the driver keeps it
  hdr->dwFlags.store(win->dwFlags & kStateFlags);
  hdr->backendData = nullptr;
  delete win;
  return result;
}

// Hands a prepared header to the driver (midiOutLongMsg, midiInAddBuffer).
// Our flags say "queued, not done" before the call, since the callback can
// mark the header done on another thread before the call returns.
template <typename Handle>
MMRESULT QueueWinHeader(Handle handle, HeaderFunction<Handle> queue, MidiHdr* hdr) {
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  MIDIHDR* win = WinHeaderOf(hdr);
  if (win == nullptr) return MIDIERR_UNPREPARED;
  // A header keeps its buffer from prepare to unprepare.
  if (hdr->lpData != win->lpData || hdr->dwBufferLength != win->dwBufferLength) return MMSYSERR_INVALPARAM;
  if ((hdr->dwFlags.load() & kInQueue) != 0) return MIDIERR_STILLPLAYING;
  hdr->dwBytesRecorded = 0;
  hdr->dwFlags.store(kPrepared | kInQueue);
  const MMRESULT result = queue(handle, win, sizeof(MIDIHDR));
  if (result != MMSYSERR_NOERROR) hdr->dwFlags.store(win->dwFlags & kStateFlags);
  return result;
}

// Copies a header the driver has returned into ours and answers ours (null
// for a header that is not one of ours). The byte count is written before
// the flags, so whoever sees MHDR_DONE also sees the count.
MidiHdr* TakeBackDone(DWORD_PTR param) {
  auto* win = reinterpret_cast<MIDIHDR*>(param);
  if (win == nullptr) return nullptr;
  auto* hdr = reinterpret_cast<MidiHdr*>(win->dwUser);
  if (hdr == nullptr) return nullptr;
  hdr->dwBytesRecorded = static_cast<uint32_t>(win->dwBytesRecorded);
  hdr->dwFlags.store(((win->dwFlags & kStateFlags) & ~kInQueue) | kDone);
  return hdr;
}

// No lock is taken anywhere in this file. midiOutReset, midiInStop,
// midiInReset and the close calls run the callbacks below on the calling
// thread before they return, so a lock held around them and taken in a
// callback would deadlock.

class WinMmOutPort final : public OutPort {
 public:
  ~WinMmOutPort() override {
    if (handle_ != nullptr) Close();
  }

  MMRESULT Open(uint32_t id) {
    const MMRESULT result = midiOutOpen(&handle_, id, reinterpret_cast<DWORD_PTR>(&Callback), 0, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) handle_ = nullptr;
    return result;
  }

  MMRESULT ShortMsg(uint32_t message) override {
    // Exactly the bytes the status calls for, so the driver never sees a
    // stray byte above them; a status that starts no short message is refused.
    const size_t length = ShortMessageLength(PackedStatus(message));
    if (length == 0) return MMSYSERR_INVALPARAM;
    const uint32_t mask = (uint32_t{1} << (8 * length)) - 1;
    return midiOutShortMsg(handle_, message & mask);
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return PrepareWinHeader(handle_, &midiOutPrepareHeader, hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override {
    return UnprepareWinHeader(handle_, &midiOutUnprepareHeader, hdr);
  }
  MMRESULT LongMsg(MidiHdr* hdr) override { return QueueWinHeader(handle_, &midiOutLongMsg, hdr); }
  MMRESULT Reset() override { return midiOutReset(handle_); }

  MMRESULT Close() override {
    if (handle_ == nullptr) return MMSYSERR_INVALHANDLE;
    MMRESULT result = midiOutClose(handle_);
    if (result == MIDIERR_STILLPLAYING) {
      // Long messages still queued: end them (their headers come back done)
      // rather than leave an open handle behind a destroyed port.
      midiOutReset(handle_);
      result = midiOutClose(handle_);
    }
    if (result == MMSYSERR_NOERROR) handle_ = nullptr;
    return result;
  }

 private:
  // Runs on a thread of the WinMM driver, or on the thread calling
  // midiOutReset or midiOutClose. Marks a sent long message done; MOM_OPEN
  // and MOM_CLOSE need nothing.
  static void CALLBACK Callback(HMIDIOUT, UINT msg, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
    if (msg == MOM_DONE) TakeBackDone(param1);
  }

  HMIDIOUT handle_ = nullptr;
};

class WinMmInPort final : public InPort {
 public:
  WinMmInPort(MidiInProc proc, uintptr_t instance) : proc_(proc), instance_(instance) {}
  ~WinMmInPort() override {
    if (handle_ != nullptr) Close();
  }

  // The port's address is the callback's instance data, so the port exists
  // before the device is opened.
  MMRESULT Open(uint32_t id) {
    const MMRESULT result = midiInOpen(&handle_, id, reinterpret_cast<DWORD_PTR>(&Callback),
                                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) handle_ = nullptr;
    return result;
  }

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return PrepareWinHeader(handle_, &midiInPrepareHeader, hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override {
    return UnprepareWinHeader(handle_, &midiInUnprepareHeader, hdr);
  }
  // Also called from inside the callback to hand a buffer back at once.
  MMRESULT AddBuffer(MidiHdr* hdr) override { return QueueWinHeader(handle_, &midiInAddBuffer, hdr); }
  MMRESULT Start() override { return midiInStart(handle_); }
  MMRESULT Stop() override { return midiInStop(handle_); }
  MMRESULT Reset() override { return midiInReset(handle_); }

  MMRESULT Close() override {
    if (handle_ == nullptr) return MMSYSERR_INVALHANDLE;
    MMRESULT result = midiInClose(handle_);
    if (result == MIDIERR_STILLPLAYING) {
      // Buffers still queued: return them through the callback, then close,
      // so that no callback can arrive once the port is gone.
      midiInReset(handle_);
      result = midiInClose(handle_);
    }
    if (result == MMSYSERR_NOERROR) handle_ = nullptr;
    return result;
  }

 private:
  // Runs on a thread of the WinMM driver, or on the thread calling
  // midiInStop, midiInReset or midiInClose while that call runs. Forwards
  // short messages, errors and returned SysEx buffers (as our headers) to
  // the callback given at open; MIM_OPEN, MIM_CLOSE and MIM_MOREDATA (never
  // asked for) are dropped.
  static void CALLBACK Callback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    auto* port = reinterpret_cast<WinMmInPort*>(instance);
    if (port == nullptr || port->proc_ == nullptr) return;
    switch (msg) {
      case MIM_DATA:   // param1: the packed message, param2: the time stamp in ms
      case MIM_ERROR:  // the same, for a message the driver found invalid
        port->proc_(port, msg, port->instance_, param1, param2);
        break;
      case MIM_LONGDATA:
      case MIM_LONGERROR:
        if (MidiHdr* hdr = TakeBackDone(param1)) {
          port->proc_(port, msg, port->instance_, reinterpret_cast<uintptr_t>(hdr), param2);
        }
        break;
      default:
        break;
    }
  }

  MidiInProc proc_;
  uintptr_t instance_;
  HMIDIIN handle_ = nullptr;
};

class WinMmBackend final : public Backend {
 public:
  const char* ShortName() const override { return "winmm"; }

  uint32_t OutGetNumDevs() override {
    outCount_ = midiOutGetNumDevs();
    return outCount_;
  }
  uint32_t InGetNumDevs() override {
    inCount_ = midiInGetNumDevs();
    return inCount_;
  }

  MMRESULT OutGetDevCaps(uint32_t id, std::string& name) override {
    MMRESULT result = CheckDevice(id, outCount_, midiOutGetNumDevs());
    if (result != MMSYSERR_NOERROR) return result;
    MIDIOUTCAPSW caps{};
    result = midiOutGetDevCapsW(id, &caps, sizeof caps);
    if (result == MMSYSERR_NOERROR) name = WideToUtf8(caps.szPname, MAXPNAMELEN);
    return result;
  }

  MMRESULT InGetDevCaps(uint32_t id, std::string& name) override {
    MMRESULT result = CheckDevice(id, inCount_, midiInGetNumDevs());
    if (result != MMSYSERR_NOERROR) return result;
    MIDIINCAPSW caps{};
    result = midiInGetDevCapsW(id, &caps, sizeof caps);
    if (result == MMSYSERR_NOERROR) name = WideToUtf8(caps.szPname, MAXPNAMELEN);
    return result;
  }

  MMRESULT OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) override {
    MMRESULT result = CheckDevice(id, outCount_, midiOutGetNumDevs());
    if (result != MMSYSERR_NOERROR) return result;
    auto opened = std::make_unique<WinMmOutPort>();
    result = opened->Open(id);
    if (result == MMSYSERR_NOERROR) port = std::move(opened);
    return result;
  }

  MMRESULT InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) override {
    MMRESULT result = CheckDevice(id, inCount_, midiInGetNumDevs());
    if (result != MMSYSERR_NOERROR) return result;
    auto opened = std::make_unique<WinMmInPort>(proc, instance);
    result = opened->Open(id);
    if (result == MMSYSERR_NOERROR) port = std::move(opened);
    return result;
  }

  // The system's own (localised) text. Codes from 0x4000 up are ours and
  // left to the Driver.
  bool GetErrorText(MMRESULT code, std::string& text) override {
    if (code >= QMIDIERR_TIMEOUT) return false;
    WCHAR buffer[256] = {};
    if (midiInGetErrorTextW(code, buffer, 256) != MMSYSERR_NOERROR) return false;
    text = WideToUtf8(buffer, 256);
    return true;
  }

 private:
  uint32_t outCount_ = 0;
  uint32_t inCount_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeWinMmBackend() { return std::make_unique<WinMmBackend>(); }

}  // namespace quillon::midi
