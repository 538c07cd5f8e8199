#pragma once

// The receive buffers of one open input, as every backend keeps them:
// prepare and unprepare a header, queue it, take the next one to fill, hand
// every queued one back on reset, and tell whether any is still queued (an
// input refuses to close then).
//
// Thread model: every method may be called from any thread; a small lock
// guards the queue and is never held while a caller's callback runs, so the
// input callback may queue a buffer again from inside.

#include <deque>
#include <mutex>

#include "midi/driver.h"

namespace quillon::midi {

class InputBufferQueue {
 public:
  InputBufferQueue() = default;
  InputBufferQueue(const InputBufferQueue&) = delete;
  InputBufferQueue& operator=(const InputBufferQueue&) = delete;

  // Marks a header prepared; refused without data or length.
  static MMRESULT Prepare(MidiHdr* hdr);
  // Clears the prepared flag; refused while the header is queued.
  static MMRESULT Unprepare(MidiHdr* hdr);

  // Queues a prepared header, empty and not done.
  MMRESULT Add(MidiHdr* hdr);

  // The oldest queued header, taken off the queue (still flagged queued:
  // the caller fills it and calls MarkDone); null when none is queued.
  MidiHdr* TakeNext();

  // Flags a header taken off the queue as done and no longer queued.
  static void MarkDone(MidiHdr* hdr);

  // Takes every queued header off the queue, each marked done, in the order
  // they were queued; the caller returns them through its callback.
  std::deque<MidiHdr*> TakeAllDone();

  bool Empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<MidiHdr*> queue_;
};

}  // namespace quillon::midi
