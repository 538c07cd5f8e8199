#pragma once

// The part every threaded input shares (JACK, and the ALSA sequencer
// through RtMidi): messages taken in on the source's own thread are copied
// into a preallocated ring, and a delivery thread of the port's own calls
// the input callback with them, short messages one by one and SysEx in
// blocks of the queued receive buffers.
//
// Thread model
// - The source's thread (JACK's real-time process thread, RtMidi's ALSA
//   thread): Take, or BeginTake / TakeOne / EndTake for a batch. It copies
//   the bytes into the ring and wakes the delivery thread once per batch,
//   and only when that thread sleeps; it never blocks, locks or allocates.
// - The delivery thread (started by the constructor): takes messages off
//   the ring and calls the MidiInProc given at open, always with the
//   callback mutex held. Stop, Reset and Close take that mutex, so after
//   they return no data callback is running or comes; Reset calls the proc
//   itself, on the caller's thread, with the mutex held. AddBuffer takes
//   only the buffer queue's small lock, so the proc may call it.
// - Everything else: the caller's thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/driver.h"
#include "midi/input_buffer_queue.h"

namespace quillon::midi {

// The counters of an open input.
struct InputStats {
  uint64_t received = 0;           // messages taken in while started
  uint64_t droppedRingFull = 0;    // messages lost because the input ring was full
  uint64_t sysexTruncated = 0;     // SysEx messages cut for want of a queued buffer
  uint64_t sysexBytesDropped = 0;  // the bytes so lost
};

// False for a port that is not one of these inputs.
bool GetInputStats(InPort* port, InputStats& stats);

// A single-producer/single-consumer ring of records (a header and the
// message bytes), preallocated. The producer never blocks or allocates.
class SpscRing {
 public:
  struct Header {
    uint32_t size;
    uint32_t epoch;
    int64_t takenNs;  // when it was taken in, on the steady clock
  };

  explicit SpscRing(size_t capacity);  // a power of two

  // The producer: Stage writes a record where the consumer does not look
  // yet (false, and nothing written, when it does not fit); Publish hands
  // over everything staged since the last Publish at once. Push is both.
  bool Stage(const Header& header, const uint8_t* bytes, size_t length);
  void Publish() { head_.store(staged_, std::memory_order_release); }
  bool Push(const Header& header, const uint8_t* bytes, size_t length);

  // The consumer: the oldest published record, or false.
  bool Pop(Header& header, std::vector<uint8_t>& bytes);

 private:
  void CopyIn(uint64_t position, const void* source, size_t length);
  void CopyOut(uint64_t position, void* target, size_t length) const;

  std::vector<uint8_t> buffer_;
  const uint64_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};  // the end of what is published
  alignas(64) std::atomic<uint64_t> tail_{0};
  // The producer's own: the end of what is staged, and the tail as last
  // read (the consumer's line is read again only when the ring looks full).
  alignas(64) uint64_t staged_ = 0;
  uint64_t tailSeen_ = 0;
};

class DeliveringInPort : public InPort {
 public:
  DeliveringInPort(MidiInProc proc, uintptr_t instance);
  // A subclass stops its source, then calls StopDelivery, in its own
  // destructor; queued buffers are let go without a callback.
  ~DeliveringInPort() override;

  MMRESULT PrepareHeader(MidiHdr* hdr) override { return InputBufferQueue::Prepare(hdr); }
  MMRESULT UnprepareHeader(MidiHdr* hdr) override { return InputBufferQueue::Unprepare(hdr); }
  // Any thread, the delivery thread inside the proc included.
  MMRESULT AddBuffer(MidiHdr* hdr) override { return buffers_.Add(hdr); }
  MMRESULT Start() override;
  // A buffer is only ever filled and returned within one delivery, so no
  // buffer holds part of a message when input stops.
  MMRESULT Stop() override;
  // Returns every buffer queued now through the proc, marked done, before
  // it returns. A buffer the proc adds again meanwhile stays queued.
  MMRESULT Reset() override;

  InputStats Stats() const;

 protected:
  // The source's thread: copies one message in and wakes the delivery
  // thread. Never blocks, locks or allocates.
  void Take(const uint8_t* bytes, size_t length);

  // The source's thread, for a source that hands over many messages at
  // once (a JACK cycle). BeginTake opens a batch, or returns false while
  // input is stopped (then nothing is taken and EndTake is not called);
  // TakeOne copies one message in where the delivery thread does not look
  // yet (or counts it dropped when the ring is full); EndTake hands the
  // batch over, counts it and wakes the delivery thread once. The batch
  // has one time stamp: when it began, which the callback can ask for
  // (DeliveredInputTakenAt). Never block, lock or allocate.
  bool BeginTake();
  void TakeOne(const uint8_t* bytes, size_t length);
  void EndTake();

  // Close's first half: refused while buffers are queued (as a multimedia
  // driver; Reset returns them).
  bool BuffersQueued() const { return !buffers_.Empty(); }
  // Called once the port may deliver (after its source opened).
  void MarkOpen() { open_.store(true); }
  // Stops taking in and delivering: after it no callback runs or comes.
  // The subclass stops its source between the two (no Take after it).
  void StopAccepting();
  void StopDelivery();

 private:
  static int64_t NowNs();
  // Milliseconds from the last Start to `ns` (the steady clock), the
  // callback's time stamp; 0 for a time before it.
  uint64_t MsSinceStart(int64_t ns) const;
  void Wake();
  void Run();
  void Deliver(const SpscRing::Header& header, const std::vector<uint8_t>& bytes);
  void DeliverSysEx(const SpscRing::Header& header, const std::vector<uint8_t>& bytes);

  const MidiInProc proc_;
  const uintptr_t instance_;
  SpscRing ring_;

  // Read by the source's thread.
  std::atomic<bool> started_{false};
  std::atomic<uint32_t> epoch_{0};
  std::atomic<int64_t> startNs_{0};
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> quit_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> droppedRingFull_{0};
  std::atomic<uint64_t> sysexTruncated_{0};
  std::atomic<uint64_t> sysexBytesDropped_{0};

  // The open batch: the source's thread only.
  SpscRing::Header batchHeader_{};
  uint64_t batchTaken_ = 0;
  uint64_t batchDropped_ = 0;

  std::mutex callbackMutex_;  // held while the proc runs
  bool deliver_ = false;      // guarded by callbackMutex_
  std::atomic<bool> open_{false};

  InputBufferQueue buffers_;
  std::thread thread_;
};

}  // namespace quillon::midi
