/*
 * Joins several backends into one numbered device list per direction and gives result codes their
 * text. Counting the devices of a direction rebuilds its slot table, and the name, open and error
 * text calls look identifiers up there, so a count must come first and an identifier holds only
 * until the next one. Apart from that, a per-thread time tells input handlers when the message
 * being delivered was taken in.
 */
#include "midi/driver.h"


namespace quillon::midi {

// Leaves text as it was when the code is unknown.
bool StandardErrorText(MMRESULT code, std::string& text) {
  switch (code) {
    case MMSYSERR_NOERROR: text = "The operation completed successfully."; return true;
    case MMSYSERR_ERROR: text = "The driver reported an unspecified error."; return true;
    case MMSYSERR_BADDEVICEID: text = "The device identifier is out of range."; return true;
    case MMSYSERR_NOTENABLED: text = "The driver could not be enabled."; return true;
    case MMSYSERR_ALLOCATED: text = "The device is already in use by another program."; return true;
    case MMSYSERR_INVALHANDLE: text = "The device handle is invalid."; return true;
    case MMSYSERR_NODRIVER: text = "No driver is installed for the device."; return true;
    case MMSYSERR_NOMEM: text = "The driver could not allocate memory."; return true;
    case MMSYSERR_NOTSUPPORTED: text = "The driver does not support this operation."; return true;
    case MMSYSERR_INVALFLAG: text = "An invalid flag was passed to the driver."; return true;
    case MMSYSERR_INVALPARAM: text = "An invalid parameter was passed to the driver."; return true;
    case MIDIERR_UNPREPARED: text = "The buffer header has not been prepared."; return true;
    case MIDIERR_STILLPLAYING: text = "Buffers are still queued on the device."; return true;
    case MIDIERR_NOTREADY: text = "The device is busy."; return true;
    case MIDIERR_NODEVICE: text = "The MIDI port is no longer present."; return true;
    case QMIDIERR_TIMEOUT: text = "The driver did not finish sending the SysEx message in time."; return true;
    case QMIDIERR_TOOLONG: text = "The message is longer than the device can carry in one piece."; return true;
    case QMIDIERR_CHANGED: text = "The device list changed since it was read; refresh it."; return true;
    default: return false;
  }
}

namespace {

// One value per thread, so inputs delivering at the same time on different threads do not
// overwrite each other's time.
thread_local std::optional<std::chrono::steady_clock::time_point> tDeliveredInputTakenAt;

}  // namespace

std::optional<std::chrono::steady_clock::time_point> DeliveredInputTakenAt() { return tDeliveredInputTakenAt; }

void SetDeliveredInputTakenAt(std::optional<std::chrono::steady_clock::time_point> at) {
  tDeliveredInputTakenAt = at;
}

// The order of the backends fixes the numbering. Both slot tables start empty, so until the first
// count every identifier is refused with MMSYSERR_BADDEVICEID.
Driver::Driver(std::vector<std::unique_ptr<Backend>> backends) : backends_(std::move(backends)) {}

uint32_t Driver::OutGetNumDevs() {
  outSlots_.clear();
  for (auto& b : backends_) {
    const uint32_t n = b->OutGetNumDevs();
    // With two outputs in the first backend and three in the second, identifier 3 becomes local
    // device 1 of the second.
    for (uint32_t i = 0; i < n; ++i) outSlots_.push_back({b.get(), i, {}});
  }
  return static_cast<uint32_t>(outSlots_.size());
}

uint32_t Driver::InGetNumDevs() {
  inSlots_.clear();
  for (auto& b : backends_) {
    const uint32_t n = b->InGetNumDevs();
    for (uint32_t i = 0; i < n; ++i) inSlots_.push_back({b.get(), i, {}});
  }
  return static_cast<uint32_t>(inSlots_.size());
}

MMRESULT Driver::OutGetDevCaps(uint32_t id, std::string& name) {
  if (id >= outSlots_.size()) return MMSYSERR_BADDEVICEID;
  return outSlots_[id].backend->OutGetDevCaps(outSlots_[id].localId, name);
}

MMRESULT Driver::InGetDevCaps(uint32_t id, std::string& name) {
  if (id >= inSlots_.size()) return MMSYSERR_BADDEVICEID;
  return inSlots_[id].backend->InGetDevCaps(inSlots_[id].localId, name);
}

MMRESULT Driver::OutOpen(uint32_t id, std::unique_ptr<OutPort>& port) {
  // Emptied first, so a refused identifier cannot leave an earlier port in the caller's hands. A
  // port still held there is destroyed before the backend opens the new one.
  port.reset();
  if (id >= outSlots_.size()) return MMSYSERR_BADDEVICEID;
  return outSlots_[id].backend->OutOpen(outSlots_[id].localId, port);
}

MMRESULT Driver::InOpen(uint32_t id, MidiInProc proc, uintptr_t instance, std::unique_ptr<InPort>& port) {
  port.reset();
  if (id >= inSlots_.size()) return MMSYSERR_BADDEVICEID;
  return inSlots_[id].backend->InOpen(inSlots_[id].localId, proc, instance, port);
}

std::string Driver::OutOpenErrorText(uint32_t id) const {
  // The text belongs to the backend, not to the device: another failed open on the same backend,
  // in either direction, may replace it. Ask before opening or counting again.
  return id < outSlots_.size() ? outSlots_[id].backend->LastErrorText() : std::string();
}

std::string Driver::InOpenErrorText(uint32_t id) const {
  return id < inSlots_.size() ? inSlots_[id].backend->LastErrorText() : std::string();
}

bool Driver::GetErrorText(MMRESULT code, std::string& text) {
  // Codes from 0x4000 up never reach the backends, so one without a text gives false here.
  if (code >= QMIDIERR_TIMEOUT) return StandardErrorText(code, text);
  for (auto& b : backends_) {
    // The first backend with a text wins. One that keeps the default GetErrorText answers every
    // standard code, so later backends are asked only about codes it does not know.
    if (b->GetErrorText(code, text)) return true;
  }
  return false;
}

}  // namespace quillon::midi
