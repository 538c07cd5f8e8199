/*
 * Keeps receive headers in first-in, first-out order and tracks the state of each in its flags. A
 * prepared header becomes queued in Add, leaves the deque through TakeNext or TakeAllDone, and
 * loses the queued flag only in MarkDone, after which it can be added again. Only pointers are
 * stored, so a header must stay alive while it is queued.
 */
#include "midi/input_buffer_queue.h"

namespace quillon::midi {

MMRESULT InputBufferQueue::Prepare(MidiHdr* hdr) {
  if (hdr == nullptr || hdr->lpData == nullptr || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  hdr->dwFlags.fetch_or(MHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT InputBufferQueue::Unprepare(MidiHdr* hdr) {
  if (hdr == nullptr) return MMSYSERR_INVALPARAM;
  // A header that TakeNext handed out still carries this flag until MarkDone, so it cannot be
  // unprepared while it is being filled.
  if ((hdr->dwFlags.load() & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  hdr->dwFlags.fetch_and(~MHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT InputBufferQueue::Add(MidiHdr* hdr) {
  if (hdr == nullptr || hdr->lpData == nullptr || hdr->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  const uint32_t flags = hdr->dwFlags.load();
  if ((flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  if ((flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  std::lock_guard lock(mutex_);
  hdr->dwBytesRecorded = 0;
  hdr->dwFlags.store((flags & ~MHDR_DONE) | MHDR_INQUEUE);
  queue_.push_back(hdr);
  return MMSYSERR_NOERROR;
}

MidiHdr* InputBufferQueue::TakeNext() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  MidiHdr* hdr = queue_.front();
  queue_.pop_front();
  return hdr;
}

void InputBufferQueue::MarkDone(MidiHdr* hdr) {
  hdr->dwFlags.store((hdr->dwFlags.load() & ~MHDR_INQUEUE) | MHDR_DONE);
}

std::deque<MidiHdr*> InputBufferQueue::TakeAllDone() {
  std::deque<MidiHdr*> taken;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves the queue empty in one step: a header added from a callback afterwards joins
    // the new queue and cannot lengthen the caller's loop.
    taken.swap(queue_);
  }
  for (MidiHdr* hdr : taken) MarkDone(hdr);
  return taken;
}

bool InputBufferQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace quillon::midi
