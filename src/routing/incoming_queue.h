#pragma once

// Incoming messages on their way from the drivers' threads to whoever shows
// or checks them (the monitor, Verify, Learn, a command that listens).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "midi/byte_stream.h"

namespace quillon {

// One incoming message as the driver delivered it: a short message (its
// three bytes) or a block of SysEx (its bytes), the index of its input and
// the moment it arrived. Its lines are formed only when it is shown.
struct IncomingEntry {
  // When the router took it, under its order lock: entries are queued in
  // this order, and every message that arrived before a reading of the
  // clock taken under that lock is queued.
  std::chrono::steady_clock::time_point arrived;
  // When the input's driver took it in, where the driver tells
  // (midi::DeliveredInputTakenAt: the JACK cycle, the ALSA input thread),
  // else `arrived`: for a path's latency, without the wait for our
  // delivery thread to run. A message can be taken in before such a
  // reading and still be on its way to the queue.
  std::chrono::steady_clock::time_point takenIn;
  int port = 0;
  bool sysex = false;
  uint8_t status = 0, data1 = 0, data2 = 0;
  std::vector<uint8_t> bytes;  // the SysEx block; empty for a short message
};

IncomingEntry ShortEntry(int port, uint8_t status, uint8_t data1, uint8_t data2);
IncomingEntry SysExEntry(int port, const TMemoryStream& stream);

// Incoming messages handed from driver threads to the user-interface
// thread, in arrival order. Push never waits for the consumer and asks for
// one wake-up only: it answers true when the consumer should be woken (no
// wake-up is pending). The wake-up stays pending while the consumer works
// through what is queued and ends when a Take finds the queue empty, so the
// consumer may take a part, yield, and come back for the rest.
class IncomingQueue {
 public:
  bool Push(IncomingEntry&& entry);
  // Moves the oldest entries to the end of `out`: at least one, at most
  // `maxEntries`, and more than one only while their SysEx bytes stay within
  // `maxBytes`. Answers false when nothing was queued; the wake-up pending
  // is then over.
  bool Take(size_t maxEntries, size_t maxBytes, std::vector<IncomingEntry>& out);
  // Stops accepting entries and drops what waits (the window that shows
  // them is going).
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<IncomingEntry> entries_;
  bool wakePending_ = false;
  bool closed_ = false;
};

}  // namespace quillon
