/*
 * Keeps count of what came back of a batch of short messages and of one SysEx message. Begin
 * clears all earlier results; MarkSent then fills positions in sending order, and Arrived accepts
 * only positions already marked. SysExCheck compares bytes as blocks come and ignores whatever
 * follows the F7.
 */
#include "linktest/link_batch.h"

#include "linktest/link_messages.h"

namespace quillon::linktest {

void ShortBatch::Begin(uint32_t base, size_t count) {
  base_ = base % kSequenceCount;
  sent_ = 0;
  handOff_.assign(count, Clock::time_point{});
  number_.assign(count, 0);
  sentAt_.assign(count, Clock::time_point{});
  hasSentAt_.assign(count, false);
  arrival_.assign(count, Clock::time_point{});
  copies_.assign(count, 0);
  received_ = duplicated_ = reordered_ = 0;
  firstReordered_ = reorderedAfter_ = firstDuplicated_ = 0;
  latest_.reset();
  firstArrival_.reset();
  lastArrival_.reset();
}

uint32_t ShortBatch::SequenceOf(size_t k) const { return static_cast<uint32_t>((base_ + k) % kSequenceCount); }

void ShortBatch::MarkSent(Clock::time_point handOff, uint64_t number) {
  if (sent_ >= handOff_.size()) return;
  handOff_[sent_] = handOff;
  number_[sent_] = number;
  ++sent_;
}

void ShortBatch::SetSentAt(size_t k, Clock::time_point at) {
  if (k >= sent_) return;
  sentAt_[k] = at;
  hasSentAt_[k] = true;
}

bool ShortBatch::Arrived(uint32_t sequence, Clock::time_point at, Clock::time_point takenIn) {
  // Adding kSequenceCount keeps the unsigned difference from going below zero after a wrap: with
  // base_ two below the count, sequence 1 gives k = 3.
  const size_t k = (sequence + kSequenceCount - base_) % kSequenceCount;
  if (k >= sent_) return false;
  if (!firstArrival_) firstArrival_ = at;
  lastArrival_ = at;
  // Each copy after the first is a duplicate and leaves latency and order alone; three copies
  // count as two duplicates.
  if (copies_[k]++ > 0) {
    if (duplicated_++ == 0) firstDuplicated_ = k + 1;
    return true;
  }
  arrival_[k] = takenIn;
  ++received_;
  // latest_ stays at the highest position. Arrivals k = 0, 2, 1 count one reordered message:
  // position 2, after position 3.
  if (latest_ && k < *latest_) {
    if (reordered_++ == 0) {
      firstReordered_ = k + 1;
      reorderedAfter_ = *latest_ + 1;
    }
  } else {
    latest_ = k;
  }
  return true;
}

size_t ShortBatch::FirstLost() const {
  for (size_t k = 0; k < sent_; ++k) {
    if (copies_[k] == 0) return k + 1;
  }
  return 0;
}

std::optional<Clock::time_point> ShortBatch::FirstHandOff() const {
  if (sent_ == 0) return std::nullopt;
  return handOff_.front();
}

std::optional<Clock::time_point> ShortBatch::LastHandOff() const {
  if (sent_ == 0) return std::nullopt;
  return handOff_[sent_ - 1];
}

std::optional<std::chrono::nanoseconds> ShortBatch::Latency(size_t k) const {
  if (k >= sent_ || copies_[k] == 0) return std::nullopt;
  return arrival_[k] - handOff_[k];
}

std::optional<std::chrono::nanoseconds> ShortBatch::LatencyFromSent(size_t k) const {
  if (k >= sent_ || copies_[k] == 0 || !hasSentAt_[k]) return std::nullopt;
  return arrival_[k] - sentAt_[k];
}

void SysExCheck::Begin(size_t size) {
  size_ = size;
  received_ = 0;
  ended_ = false;
  firstDifference_.reset();
  lastArrival_.reset();
}

void SysExCheck::Block(const uint8_t* bytes, size_t count, Clock::time_point arrived) {
  if (ended_ || count == 0) return;
  lastArrival_ = arrived;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // The size is tested first, so LadderByte is not asked for an offset past the end; a surplus
    // byte counts as a difference.
    if (!firstDifference_ && (received_ >= size_ || b != LadderByte(received_, size_))) firstDifference_ = received_;
    ++received_;
    if (b == 0xF7) {
      ended_ = true;
      return;
    }
  }
}

std::optional<size_t> SysExCheck::FirstDifference() const {
  if (firstDifference_) return firstDifference_;
  // Cut short with all bytes equal: 60 received of 100 gives offset 60.
  if (received_ < size_) return received_;
  return std::nullopt;
}

}  // namespace quillon::linktest
