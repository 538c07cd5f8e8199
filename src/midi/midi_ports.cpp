/*
 * Keeps one list of MIDI outputs and one of inputs, and opens, closes and uses each port by its
 * position in its list. Driver results pass through CheckResult, which records them and announces
 * failures to the main window. Sends run on the caller's thread. Received data arrives on the
 * driver's thread in MidiInCallback, which finds the input object through a global pointer and the
 * device through the index given at open. Each input has one SysEx buffer that travels between
 * driver and callback until Close sets its closing flag. Create rebuilds a list and invalidates
 * earlier indices and entry pointers.
 */
#include "midi/backends.h"
#include "midi/midi_ports.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "midi/midi_bytes.h"
#include "midi/sysex_hex.h"

namespace quillon {

using namespace quillon::midi;

namespace {

// These are atomic because driver threads read the poster and the input pointer while other
// threads may set them.
std::atomic<const MessagePoster*> gPoster{nullptr};
std::atomic<TMidiInput*> gMidiInput{nullptr};
std::atomic<TMidiOutput*> gMidiOutput{nullptr};

constexpr auto kSysExDoneWait = std::chrono::seconds(2);

}  // namespace

// Only the pointer is kept, so the poster must outlive its installation.
void SetMainWindowPoster(const MessagePoster* poster) { gPoster.store(poster); }

void PostToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // One load serves both the test and the call, so a poster removed in between cannot turn into a
  // null call.
  if (const MessagePoster* p = gPoster.load()) p->post(p->context, message, wParam, lParam);
}

// ---- TMidiDevices ----

void TMidiDevices::CheckResult(MMRESULT code) {
  // Success is stored too, so a later good call replaces an earlier error. HandBack comes here on
  // the driver's thread, hence the atomic; relaxed order is enough because no other data is
  // published through the code.
  fMidiResult.store(code, std::memory_order_relaxed);
  if (code == MMSYSERR_NOERROR) return;
  std::string text;
  // A code without a driver text is still recorded above, but not announced.
  if (TheDriver().GetErrorText(code, text)) PostToMainWindow(WM_MIDI_DRIVER_ERROR, code, 0);
}

// The pointer refers into fDevices and is good only until the next Create. With two devices, index
// 2 yields null and leaves "TMidiOutput: Device index out of bounds! (2)" in fLastLookupError. A
// later valid lookup does not clear that text.
TMidiDevices::Entry* TMidiDevices::DeviceHandle(int aDeviceIndex) {
  try {
    if (aDeviceIndex < 0 || aDeviceIndex >= Count()) {
      char message[96];
      std::snprintf(message, sizeof message, "%s: Device index out of bounds! (%d)", ClassName(), aDeviceIndex);
      throw std::out_of_range(message);
    }
    return &fDevices[static_cast<size_t>(aDeviceIndex)];
  } catch (const std::exception& e) {
    fLastLookupError = e.what();
    return nullptr;
  }
}

void TMidiDevices::CloseAll() {
  // Close returns at once for a port that is not open, so no test is needed here.
  for (int i = 0; i < Count(); ++i) Close(i);
}

bool TMidiDevices::IsOpen(int aDeviceIndex) {
  const Entry* e = DeviceHandle(aDeviceIndex);
  return e != nullptr && (e->out != nullptr || e->in != nullptr);
}

std::vector<std::string> TMidiDevices::Devices() const {
  std::vector<std::string> names;
  names.reserve(fDevices.size());
  for (const Entry& e : fDevices) names.push_back(e.name);
  return names;
}

// ---- TMidiOutput ----

TMidiOutput::TMidiOutput() { Create(); }

// Ports must be closed before this runs: fPending, with bytes a driver may still hold, is
// destroyed before the base class's fDevices, which owns the ports.
TMidiOutput::~TMidiOutput() = default;

void TMidiDevices::RecordOpenResult(int aDeviceIndex, MMRESULT code, const std::string& driverText) {
  if (aDeviceIndex < 0) return;
  // The input list leaves fOpenErrors empty after enumeration, so it is brought to the list's size
  // here on first use.
  if (fOpenErrors.size() < fDevices.size()) fOpenErrors.resize(fDevices.size());
  std::string& openError = fOpenErrors[static_cast<size_t>(aDeviceIndex)];
  // Cleared before the success test, so that a good open removes the reason of an earlier failure.
  openError.clear();
  if (code == MMSYSERR_NOERROR) return;
  if (!TheDriver().GetErrorText(code, openError)) openError = "error " + std::to_string(code);
  // A code 999 without a text, with the driver's words "port busy", gives "error 999 (port busy)".
  if (!driverText.empty()) openError += " (" + driverText + ")";
}

std::string TMidiDevices::OpenError(int aDeviceIndex) const {
  // Checked against fOpenErrors and not the device list, since the two differ in size until an
  // input has first been opened.
  if (aDeviceIndex < 0 || static_cast<size_t>(aDeviceIndex) >= fOpenErrors.size()) return {};
  return fOpenErrors[static_cast<size_t>(aDeviceIndex)];
}

void TMidiOutput::Create() {
  // Re-enumeration needs every port closed; close any that is not.
  for (int i = 0; i < Count(); ++i) {
    if (fDevices[static_cast<size_t>(i)].out) Close(i);
  }
  // Cleared only after the loop above, because Close still looks into fDevices and fPending.
  fDevices.clear();
  fPending.clear();
  fSendErrors.clear();
  fOpenErrors.clear();
  Driver& driver = TheDriver();
  const uint32_t n = driver.OutGetNumDevs();
  for (uint32_t id = 0; id < n; ++id) {
    std::string name;
    const MMRESULT r = driver.OutGetDevCaps(id, name);
    CheckResult(r);
    // The entry is there whatever the query said, so that positions stay
    // device identifiers.
    if (r != MMSYSERR_NOERROR) name = "MIDI output " + std::to_string(id) + " (no name)";
    Entry e;
    e.name = std::move(name);
    e.deviceId = id;
    fDevices.push_back(std::move(e));
  }
  fPending.resize(fDevices.size());
  fSendErrors.resize(fDevices.size());
  fOpenErrors.resize(fDevices.size());
}

void TMidiOutput::Open(int aDeviceIndex) {
  Entry* e = DeviceHandle(aDeviceIndex);
  // Opening an open port changes nothing, not even the recorded result.
  if (e == nullptr || e->out) return;
  std::unique_ptr<OutPort> port;
  const MMRESULT r = TheDriver().OutOpen(e->deviceId, port);
  CheckResult(r);
  e->out = std::move(port);
  RecordOpenResult(aDeviceIndex, r, r == MMSYSERR_NOERROR ? std::string() : TheDriver().OutOpenErrorText(e->deviceId));
}

void TMidiOutput::Close(int aDeviceIndex) {
  Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr || !e->out) return;
  auto& pending = fPending[static_cast<size_t>(aDeviceIndex)];
  if (!pending.empty()) {
    // Long messages still with the driver: end them before their bytes go.
    CheckResult(e->out->Reset());
    for (auto& p : pending) CheckResult(e->out->UnprepareHeader(&p->header));
    pending.clear();
  }
  CheckResult(e->out->Close());
  // The port object goes whatever Close answered, so the device counts as closed and can be opened
  // again.
  e->out.reset();
}

// Picks the reason in this order: port not open, the port's own account, the length of a SysEx,
// the driver's text for the code, the bare number. The code comes back unchanged, so that callers
// can return the result directly.
MMRESULT TMidiOutput::Refused(int aDeviceIndex, MMRESULT code, size_t sysExBytes) {
  const Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr) return code;
  std::string& reason = fSendErrors[static_cast<size_t>(aDeviceIndex)];
  if (!e->out) {
    const std::string& openError = fOpenErrors[static_cast<size_t>(aDeviceIndex)];
    reason = openError.empty() ? "The output is not open." : "The output could not be opened: " + openError;
    return code;
  }
  reason = e->out->LastErrorText();
  if (!reason.empty()) return code;
  // Short messages pass 0 bytes, so for them even this code gets the driver's general text.
  if (code == QMIDIERR_TOOLONG && sysExBytes > 0) {
    reason = "SysEx of " + std::to_string(sysExBytes) + " bytes is longer than the device can carry in one piece.";
  } else if (!TheDriver().GetErrorText(code, reason)) {
    reason = "The driver refused the message (error " + std::to_string(code) + ").";
  }
  return code;
}

std::string TMidiOutput::LastSendError(int aDeviceIndex) const {
  // An index outside the list has no slot of its own, so the lookup error answers for it. A
  // successful send does not clear a slot; the text is meaningful only right after a refusal.
  if (aDeviceIndex < 0 || aDeviceIndex >= Count()) return fLastLookupError;
  return fSendErrors[static_cast<size_t>(aDeviceIndex)];
}

uint64_t TMidiOutput::TakenCount(int aDeviceIndex) const {
  if (aDeviceIndex < 0 || aDeviceIndex >= Count()) return 0;
  const Entry& e = fDevices[static_cast<size_t>(aDeviceIndex)];
  return e.out ? e.out->TakenCount() : 0;
}

std::optional<std::chrono::steady_clock::time_point> TMidiOutput::SentAt(int aDeviceIndex, uint64_t n) const {
  if (aDeviceIndex < 0 || aDeviceIndex >= Count()) return std::nullopt;
  const Entry& e = fDevices[static_cast<size_t>(aDeviceIndex)];
  return e.out ? e.out->SentAt(n) : std::nullopt;
}

MMRESULT TMidiOutput::Send(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2) {
  Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr) return MMSYSERR_BADDEVICEID;
  if (!e->out) return Refused(aDeviceIndex, MMSYSERR_INVALHANDLE, 0);
  // Note on with 0x90, 60, 100 is packed as 0x643C90: status lowest, then the data bytes.
  const MMRESULT r = e->out->ShortMsg(PackShortMessage(aStatus, aData1, aData2));
  CheckResult(r);
  return r == MMSYSERR_NOERROR ? r : Refused(aDeviceIndex, r, 0);
}

MMRESULT TMidiOutput::SendSystemReset(int aDeviceIndex) { return Send(aDeviceIndex, 0xFF, 0, 0); }

MMRESULT TMidiOutput::SendAllSoundOff(int aDeviceIndex, uint8_t channel) {
  // The channel counts from 0 and must stay within 0..15: 9 gives status 0xB9, but 16 would give
  // 0xC0, a program change. Controller 120 is All Sound Off.
  return Send(aDeviceIndex, static_cast<uint8_t>(0xB0 + channel), 120, 0);
}

MMRESULT TMidiOutput::SendSysEx(int aDeviceIndex, TMemoryStream& aStream) {
  aStream.SetPosition(0);
  return SendSysEx(aDeviceIndex, aStream.Memory(), aStream.Size());
}

MMRESULT TMidiOutput::SendSysEx(int aDeviceIndex, const uint8_t* bytes, size_t size) {
  Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr) return MMSYSERR_BADDEVICEID;
  if (!e->out) return Refused(aDeviceIndex, MMSYSERR_INVALHANDLE, 0);

  // The driver gets a copy that this object owns, so that the bytes stay
  // valid for as long as the driver may need them, even past a time-out.
  auto p = std::make_unique<PendingSysEx>();
  p->data.assign(bytes, bytes + size);
  p->header.lpData = p->data.data();
  p->header.dwBufferLength = static_cast<uint32_t>(p->data.size());
  // The wait below looks for MHDR_DONE, so the flags must start clear.
  p->header.dwFlags.store(0);

  const MMRESULT prepared = e->out->PrepareHeader(&p->header);
  CheckResult(prepared);
  if (prepared != MMSYSERR_NOERROR) return Refused(aDeviceIndex, prepared, p->data.size());
  const MMRESULT sent = e->out->LongMsg(&p->header);
  CheckResult(sent);
  if (sent != MMSYSERR_NOERROR) {
    // The refusal stays the recorded result; the header is only tidied up.
    Refused(aDeviceIndex, sent, p->data.size());
    const MMRESULT unprepared = e->out->UnprepareHeader(&p->header);
    if (unprepared != MMSYSERR_NOERROR) CheckResult(unprepared);
    return sent;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSysExDoneWait;
  int spins = 0;
  while ((p->header.dwFlags.load() & MHDR_DONE) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      CheckResult(QMIDIERR_TIMEOUT);
      // Moving the unique_ptr leaves the header and its bytes at the same addresses, which the
      // driver still uses. Close later resets the port and unprepares them before freeing.
      fPending[static_cast<size_t>(aDeviceIndex)].push_back(std::move(p));
      // The driver accepted the message, so this is no refusal; only MidiResult shows the
      // time-out.
      return MMSYSERR_NOERROR;
    }
    // The first 999 rounds only yield, so a quick driver costs little delay; after that each round
    // sleeps 1 ms to spare the processor.
    if (++spins < 1000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  CheckResult(e->out->UnprepareHeader(&p->header));
  return MMSYSERR_NOERROR;
}

MMRESULT TMidiOutput::SendSysEx(int aDeviceIndex, std::string_view aString) {
  TMemoryStream stream;
  HexToSysExStream(aString, stream);
  return SendSysEx(aDeviceIndex, stream);
}

// ---- TSysExData ----

TSysExData::TSysExData() {
  // The header points into this same object, so a record must never be copied or moved. The list
  // therefore holds records by unique_ptr and can grow without moving them.
  SysExHeader.lpData = SysExData;
  SysExHeader.dwBufferLength = kBufferSize;
}

// ---- TMidiInput ----

TMidiInput::TMidiInput() { Create(); }

// As with the outputs, the ports must be closed first: the records with their buffers are
// destroyed before the base class's ports.
TMidiInput::~TMidiInput() = default;

void TMidiInput::Create() {
  for (int i = 0; i < Count(); ++i) {
    if (fDevices[static_cast<size_t>(i)].in) Close(i);
  }
  fDevices.clear();
  fSysExData.clear();
  fOpenErrors.clear();
  Driver& driver = TheDriver();
  const uint32_t n = driver.InGetNumDevs();
  for (uint32_t id = 0; id < n; ++id) {
    std::string name;
    const MMRESULT r = driver.InGetDevCaps(id, name);
    CheckResult(r);
    // A device that does not answer is left out; each entry keeps its own
    // device identifier, so the later ones still open the right device.
    if (r != MMSYSERR_NOERROR) continue;
    // Position and identifier can differ here: if device 1 of 0, 1, 2 does not answer, entry 1
    // holds deviceId 2.
    Entry e;
    e.name = std::move(name);
    e.deviceId = id;
    fDevices.push_back(std::move(e));
    // Added together with the entry, so that one index serves both lists.
    fSysExData.push_back(std::make_unique<TSysExData>());
  }
}

void TMidiInput::Open(int aDeviceIndex) {
  Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr || e->in) return;
  TSysExData& record = *fSysExData[static_cast<size_t>(aDeviceIndex)];
  // The last Close left this set; unless it is cleared before the port starts, HandBack would keep
  // the buffer after the first SysEx block.
  record.closing.store(false);
  record.SysExStream().SetSize(0);
  record.SysExHeader.dwBytesRecorded = 0;

  std::unique_ptr<InPort> port;
  const MMRESULT r =
      TheDriver().InOpen(e->deviceId, &TMidiInput::MidiInCallback, static_cast<uintptr_t>(aDeviceIndex), port);
  CheckResult(r);
  RecordOpenResult(aDeviceIndex, r, r == MMSYSERR_NOERROR ? std::string() : TheDriver().InOpenErrorText(e->deviceId));
  if (!port) return;
  e->in = std::move(port);
  record.SysExHeader.dwFlags.store(0);
  CheckResult(e->in->PrepareHeader(&record.SysExHeader));
  // Queued before Start, so that a SysEx arriving at once finds a buffer.
  CheckResult(e->in->AddBuffer(&record.SysExHeader));
  CheckResult(e->in->Start());
}

void TMidiInput::Close(int aDeviceIndex) {
  Entry* e = DeviceHandle(aDeviceIndex);
  if (e == nullptr || !e->in) return;
  TSysExData& record = *fSysExData[static_cast<size_t>(aDeviceIndex)];
  // From here on the callback hands the buffer back no more: the reset
  // returns it for good, and unprepare and close find it free.
  record.closing.store(true);
  CheckResult(e->in->Stop());
  CheckResult(e->in->Reset());
  CheckResult(e->in->UnprepareHeader(&record.SysExHeader));
  CheckResult(e->in->Close());
  e->in.reset();
}

void TMidiInput::MidiInCallback(InPort* port, uint32_t msg, uintptr_t instance, uintptr_t param1,
                                uintptr_t /*param2*/) {
  // Runs on the driver's thread.
  TMidiInput* self = gMidiInput.load();
  // The pointer is null until the constructor has finished and again once FreeMidiPorts has begun;
  // callbacks then do nothing.
  if (self == nullptr) return;
  const int index = static_cast<int>(instance);
  switch (msg) {
    case MIM_DATA:
      // Without a handler the message is dropped and the window is not notified either.
      if (self->OnMidiData) {
        const auto packed = static_cast<uint32_t>(param1);
        self->OnMidiData(index, PackedStatus(packed), PackedData1(packed), PackedData2(packed));
        PostToMainWindow(WM_MIDI_SHORT_RECEIVED, instance, static_cast<intptr_t>(param1));
      }
      break;
    case MIM_LONGDATA:
      self->ProcessSysExBuffer(index, port);
      break;
    case MIM_ERROR:
      PostToMainWindow(WM_MIDI_INPUT_ERROR, instance, static_cast<intptr_t>(param1));
      break;
    case MIM_LONGERROR: {
      PostToMainWindow(WM_MIDI_LONG_ERROR, instance, static_cast<intptr_t>(param1));
      // The buffer goes back to the driver, or the port would receive no
      // SysEx data any more.
      if (index >= 0 && static_cast<size_t>(index) < self->fSysExData.size()) {
        TSysExData& record = *self->fSysExData[static_cast<size_t>(index)];
        // The part already assembled is thrown away, so that the next message does not start with
        // leftovers of the broken one.
        record.SysExStream().SetSize(0);
        record.SysExStream().SetPosition(0);
        record.SysExHeader.dwBytesRecorded = 0;
        self->HandBack(record, port);
      }
      break;
    }
    default:
      break;
  }
}

void TMidiInput::ProcessSysExBuffer(int aDeviceIndex, InPort* port) {
  // Runs on the driver's thread.
  if (aDeviceIndex < 0 || static_cast<size_t>(aDeviceIndex) >= fSysExData.size()) return;
  TSysExData& record = *fSysExData[static_cast<size_t>(aDeviceIndex)];
  const uint32_t n = record.SysExHeader.dwBytesRecorded;
  // An empty buffer is the one a reset returns: it stays with us.
  if (n == 0) return;
  TMemoryStream& stream = record.SysExStream();
  // Appends, so that a message can span several buffers. For 3000 bytes in blocks of 2048 and 952,
  // the handler gets all 3000 at once if only the second block carries MHDR_DONE, but two separate
  // calls if both do.
  stream.SetPosition(stream.Size());
  stream.Write(record.SysExData, n);
  if ((record.SysExHeader.dwFlags.load() & MHDR_DONE) != 0) {
    stream.SetPosition(0);
    if (OnSysExData) OnSysExData(aDeviceIndex, stream);
    // Emptied after the handler returns, which is why the handler may not keep the stream.
    stream.SetSize(0);
    stream.SetPosition(0);
  }
  // Must follow the copy and precede the hand-back: once queued, the header belongs to the driver
  // again.
  record.SysExHeader.dwBytesRecorded = 0;
  HandBack(record, port);
}

void TMidiInput::HandBack(TSysExData& record, InPort* port) {
  // During a close, a buffer queued again here would still be with the driver when Close
  // unprepares it.
  if (record.closing.load() || port == nullptr) return;
  CheckResult(port->PrepareHeader(&record.SysExHeader));
  CheckResult(port->AddBuffer(&record.SysExHeader));
}

// ---- the single instances ----

TMidiInput& MidiInput() {
  TMidiInput* p = gMidiInput.load();
  if (p == nullptr) {
    p = new TMidiInput();
    // Stored only after construction, so the callback never sees a half-built object.
    gMidiInput.store(p);
  }
  return *p;
}

TMidiOutput& MidiOutput() {
  TMidiOutput* p = gMidiOutput.load();
  if (p == nullptr) {
    p = new TMidiOutput();
    gMidiOutput.store(p);
  }
  return *p;
}

void FreeMidiPorts() {
  // The exchange empties the global before the destructor runs, so a callback starting after it
  // finds null. A later MidiInput() would create and enumerate afresh.
  delete gMidiInput.exchange(nullptr);
  delete gMidiOutput.exchange(nullptr);
}

}  // namespace quillon
