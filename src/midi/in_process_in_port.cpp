/*
 * Hands short and SysEx messages to the caller's callback directly, on the thread that delivers
 * them. Start, Stop, Reset and Close change the started flag under the device's callback mutex;
 * the two Deliver methods count on their caller holding it and take no lock themselves. SysEx
 * bytes travel in headers from the buffer queue, each one taken off, filled, marked done and then
 * passed to the callback.
 */
#include "midi/in_process_in_port.h"

#include <algorithm>
#include <cstring>

namespace quillon::midi {

MMRESULT InProcessInPort::Start() {
  std::lock_guard lock(callbackMutex_);
  started_ = true;
  startTime_ = std::chrono::steady_clock::now();
  return MMSYSERR_NOERROR;
}

MMRESULT InProcessInPort::Stop() {
  std::lock_guard lock(callbackMutex_);
  started_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT InProcessInPort::Reset() {
  std::lock_guard lock(callbackMutex_);
  started_ = false;
  for (MidiHdr* hdr : buffers_.TakeAllDone()) {
    // The callback runs with the mutex held and the mutex is not recursive, so a callback must not
    // call Start, Stop, Reset or Close on this input.
    proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), Timestamp());
  }
  return MMSYSERR_NOERROR;
}

MMRESULT InProcessInPort::Close() {
  if (!buffers_.Empty()) return MIDIERR_STILLPLAYING;
  std::lock_guard lock(callbackMutex_);
  started_ = false;
  Detach();
  return MMSYSERR_NOERROR;
}

void InProcessInPort::DeliverShort(uint32_t message) {
  if (started_) proc_(this, MIM_DATA, instance_, message, Timestamp());
}

void InProcessInPort::DeliverSysEx(const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset < size && started_) {
    MidiHdr* hdr = buffers_.TakeNext();
    if (hdr == nullptr) return;
    // A 600-byte message with 256-byte buffers queued goes back as 256, 256 and 88 bytes.
    const size_t count = std::min<size_t>(size - offset, hdr->dwBufferLength);
    std::memcpy(hdr->lpData, data + offset, count);
    offset += count;
    hdr->dwBytesRecorded = static_cast<uint32_t>(count);
    InputBufferQueue::MarkDone(hdr);
    proc_(this, MIM_LONGDATA, instance_, reinterpret_cast<uintptr_t>(hdr), Timestamp());
  }
}

uintptr_t InProcessInPort::Timestamp() const {
  return static_cast<uintptr_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime_).count());
}

}  // namespace quillon::midi
