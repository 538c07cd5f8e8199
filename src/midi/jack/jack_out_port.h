#pragma once

// An open JACK output: a port of our own connected to the device's input.
//
// Thread model
// - The sender (any caller thread; ShortMsg, LongMsg and Close are
//   serialised by one lock) writes each message whole into a lock-free
//   jack_ringbuffer: a 4-byte length, then the bytes.
// - JACK's process thread (Cycle) moves messages from the ring into the
//   port's buffer while the buffer takes them and leaves the rest for the
//   next cycle; it never locks, allocates or logs.
// A message the sender cannot place for want of room waits (bounded) for
// the cycles that free it. Close lets everything sent leave, and the cycle
// that carried it end, before it takes the port out of the cycle and
// unregisters it.

#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "midi/driver.h"
#include "midi/jack/jack_client.h"

namespace quillon::midi::jack {

class JackOutPort final : public OutPort {
 public:
  JackOutPort();
  ~JackOutPort() override;

  MMRESULT Open(std::shared_ptr<JackHost> host, const std::string& target);

  MMRESULT ShortMsg(uint32_t message) override;
  MMRESULT PrepareHeader(MidiHdr* hdr) override;
  MMRESULT UnprepareHeader(MidiHdr* hdr) override;
  // Refuses (QMIDIERR_TOOLONG) a message longer than one JACK event can
  // be; marks the header done once its bytes are in the ring.
  MMRESULT LongMsg(MidiHdr* hdr) override;
  // Ends a message still waiting for room (marked done, not sent).
  MMRESULT Reset() override;
  MMRESULT Close() override;

  const std::string& PortName() const { return client_.PortName(); }
  // jack_midi_max_event_size of the port's empty buffer: the longest
  // message one cycle carries.
  size_t MaxMessageBytes() const { return maxEvent_.load(std::memory_order_relaxed); }
  // Why the last refused call failed ("" when none did), for the user.
  std::string LastErrorText() const;
  // Messages the process thread had to drop because no empty cycle buffer
  // could take them (never expected: longer ones are refused at send).
  uint64_t Dropped() const { return dropped_.load(); }
  // Each message's number and the time of the process cycle that put it in
  // the port's buffer (the last kRemembered of them).
  uint64_t TakenCount() const override { return taken_.load(std::memory_order_acquire); }
  std::optional<std::chrono::steady_clock::time_point> SentAt(uint64_t n) const override;

 private:
  static void Cycle(void* owner, void* buffer, jack_nframes_t frames);
  MMRESULT Send(const uint8_t* bytes, size_t length, bool& aborted);
  void SetError(std::string text);

  JackPortClient client_;
  jack_ringbuffer_t* ring_ = nullptr;
  std::mutex sendMutex_;  // one writer of the ring at a time; serialises Close
  bool open_ = false;
  bool sentAny_ = false;
  std::atomic<uint32_t> resetGeneration_{0};
  std::atomic<size_t> maxEvent_{0};
  std::atomic<uint64_t> dropped_{0};

  // When the process thread wrote each message: slot n % kRemembered holds
  // message n's cycle time. The process thread writes a slot as a sequence
  // lock does (number 0, the time, then the number), so a reader never
  // takes a time with the wrong number.
  static constexpr size_t kRemembered = 4096;
  struct SentSlot {
    std::atomic<uint64_t> number{0};
    std::atomic<int64_t> nanoseconds{0};
  };
  std::unique_ptr<SentSlot[]> sent_;
  std::atomic<uint64_t> taken_{0};  // messages written into the ring (sender)
  uint64_t carried_ = 0;            // messages read from the ring (process thread)
  mutable std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace quillon::midi::jack
