#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "midi/driver.h"
#include "midi/input_buffer_queue.h"

namespace quillon::midi {

// An input of a device that lives inside this program (the loopback, the
// simulated device): the queued SysEx buffers, the started state and the time
// stamps. The device's thread delivers under the device's callback mutex,
// so that stopping, resetting or closing the input waits for a callback in
// progress and no callback comes afterwards.
class InProcessInPort : public InPort {
 public:
  // `callbackMutex` is the device's, which outlives the port.
  InProcessInPort(std::mutex& callbackMutex, MidiInProc proc, uintptr_t instance)
      : callbackMutex_(callbackMutex), proc_(proc), instance_(instance) {}

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return InputBufferQueue::Prepare(hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override { return InputBufferQueue::Unprepare(hdr); }
  MMRESULT AddBuffer(MidiHdr* hdr) override { return buffers_.Add(hdr); }
  MMRESULT Start() override;
  MMRESULT Stop() override;
  // Every queued buffer goes back through the callback, marked done.
  MMRESULT Reset() override;
  MMRESULT Close() override;

 protected:
  // The device forgets this input as its open one; called with the callback
  // mutex held.
  virtual void Detach() = 0;

  // On the device's thread, with the callback mutex held; nothing arrives
  // while the input is stopped.
  void DeliverShort(uint32_t message);
  // A SysEx message fills the queued buffers one after the other; each full
  // buffer, and the last one, goes back done. Without a buffer to receive
  // into the rest is lost, as on a cable.
  void DeliverSysEx(const uint8_t* data, size_t size);

 private:
  uintptr_t Timestamp() const;

  std::mutex& callbackMutex_;
  MidiInProc proc_;
  uintptr_t instance_;
  bool started_ = false;  // guarded by callbackMutex_
  std::chrono::steady_clock::time_point startTime_{};
  InputBufferQueue buffers_;
};

}  // namespace quillon::midi
