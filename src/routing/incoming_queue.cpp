/*
 * Stamps incoming messages and passes them from the threads that push to the one that takes, with
 * one mutex over the entries and both flags. Push asks for a wake-up once; the consumer then calls
 * Take until it answers false, which re-arms the next request.
 */
#include "routing/incoming_queue.h"

#include <iterator>

#include "midi/driver.h"

namespace quillon {

IncomingEntry ShortEntry(int port, uint8_t status, uint8_t data1, uint8_t data2) {
  IncomingEntry e;
  e.arrived = std::chrono::steady_clock::now();
  e.takenIn = midi::DeliveredInputTakenAt().value_or(e.arrived);
  e.port = port;
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

IncomingEntry SysExEntry(int port, const TMemoryStream& stream) {
  IncomingEntry e;
  e.arrived = std::chrono::steady_clock::now();
  e.takenIn = midi::DeliveredInputTakenAt().value_or(e.arrived);
  e.port = port;
  e.sysex = true;
  e.bytes = stream.Bytes();
  return e;
}

bool IncomingQueue::Push(IncomingEntry&& entry) {
  std::lock_guard lock(mutex_);
  // False here means the entry is dropped; two lines down it means queued with a wake-up already
  // pending.
  if (closed_) return false;
  entries_.push_back(std::move(entry));
  if (wakePending_) return false;
  wakePending_ = true;
  return true;
}

bool IncomingQueue::Take(size_t maxEntries, size_t maxBytes, std::vector<IncomingEntry>& out) {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) {
    wakePending_ = false;
    return false;
  }
  auto end = entries_.begin();
  size_t bytes = 0;
  // The first entry is taken whatever its size, so a block larger than maxBytes cannot stall the
  // queue. With maxBytes 100 and blocks of 300 and 10 bytes, the first goes alone.
  do {
    bytes += end->bytes.size();
    ++end;
  } while (end != entries_.end() && static_cast<size_t>(end - entries_.begin()) < maxEntries &&
           bytes + end->bytes.size() <= maxBytes);
  out.insert(out.end(), std::make_move_iterator(entries_.begin()), std::make_move_iterator(end));
  entries_.erase(entries_.begin(), end);
  return true;
}

void IncomingQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // wakePending_ stays as it is, since a closed queue asks for no more wake-ups.
  entries_.clear();
}

bool IncomingQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace quillon
