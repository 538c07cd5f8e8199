#pragma once

// The bookkeeping of what was sent and what came back: a batch of numbered
// short messages (the echo probes, a burst, the latency samples) and one
// SysEx message of the ladder as its blocks arrive.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon::linktest {

using Clock = std::chrono::steady_clock;

// `count` short messages numbered from `base` (sequence numbers, see
// link_messages.h); message k of the batch is number base + k. Positions
// in the counts are message numbers from 1 (message k is number k + 1).
class ShortBatch {
 public:
  void Begin(uint32_t base, size_t count);

  size_t Count() const { return handOff_.size(); }
  size_t Sent() const { return sent_; }
  uint32_t SequenceOf(size_t k) const;
  // Message Sent() went out, handed off at `handOff`; `number` is the
  // output's number for it (0: none), see LinkPath::SentAt.
  void MarkSent(Clock::time_point handOff, uint64_t number = 0);
  uint64_t NumberOf(size_t k) const { return k < sent_ ? number_[k] : 0; }
  // When message k went on its way from the output, as the output said.
  void SetSentAt(size_t k, Clock::time_point at);
  bool HasSentAt(size_t k) const { return k < sent_ && hasSentAt_[k]; }

  // A message with this sequence number arrived at `at` (IncomingEntry::
  // arrived), taken in by the input's driver at `takenIn` (the time its
  // latency ends): false when it is none of this batch's messages already
  // sent.
  bool Arrived(uint32_t sequence, Clock::time_point at, Clock::time_point takenIn);

  // Distinct messages that arrived; every message sent arrived.
  size_t Received() const { return received_; }
  bool AllArrived() const { return received_ == sent_; }
  size_t Lost() const { return sent_ - received_; }
  size_t Duplicated() const { return duplicated_; }
  // Messages that arrived after a message sent later than them.
  size_t Reordered() const { return reordered_; }
  // The first lost message's position (0: none).
  size_t FirstLost() const;
  // The first message that arrived after a later one, and that later one
  // (0: none).
  size_t FirstReordered() const { return firstReordered_; }
  size_t ReorderedAfter() const { return reorderedAfter_; }
  size_t FirstDuplicated() const { return firstDuplicated_; }

  std::optional<Clock::time_point> FirstHandOff() const;
  std::optional<Clock::time_point> LastHandOff() const;
  std::optional<Clock::time_point> FirstArrival() const { return firstArrival_; }
  std::optional<Clock::time_point> LastArrival() const { return lastArrival_; }
  // The latency of message k (when its first copy was taken in, less its
  // hand-off), or nothing when it has not arrived.
  std::optional<std::chrono::nanoseconds> Latency(size_t k) const;
  // Its latency from when the output sent it on (taken in less the
  // output's time), or nothing when it has not arrived or that time is
  // not known.
  std::optional<std::chrono::nanoseconds> LatencyFromSent(size_t k) const;

 private:
  uint32_t base_ = 0;
  size_t sent_ = 0;
  std::vector<Clock::time_point> handOff_;
  std::vector<uint64_t> number_;
  std::vector<Clock::time_point> sentAt_;
  std::vector<bool> hasSentAt_;
  std::vector<Clock::time_point> arrival_;
  std::vector<uint32_t> copies_;
  size_t received_ = 0;
  size_t duplicated_ = 0;
  size_t reordered_ = 0;
  size_t firstReordered_ = 0, reorderedAfter_ = 0, firstDuplicated_ = 0;
  std::optional<size_t> latest_;  // the latest message (by position) arrived so far
  std::optional<Clock::time_point> firstArrival_, lastArrival_;
};

// One SysEx message of the ladder (link_messages.h) arriving in blocks that
// are joined in order: each byte is compared with the one sent at its
// offset as it comes, so that nothing of the message is kept.
class SysExCheck {
 public:
  void Begin(size_t size);
  // The next block of the message (its first block starts with F0).
  void Block(const uint8_t* bytes, size_t count, Clock::time_point arrived);
  // A byte F7 arrived: the message is over, whole or not.
  bool Ended() const { return ended_; }
  // Whole: ended, every byte as sent, none missing.
  bool Whole() const { return ended_ && received_ == size_ && !firstDifference_; }
  size_t Size() const { return size_; }
  size_t ReceivedBytes() const { return received_; }
  // The offset of the first byte that differs from the one sent, where a
  // missing byte counts as differing (the message was cut there).
  std::optional<size_t> FirstDifference() const;
  std::optional<Clock::time_point> LastArrival() const { return lastArrival_; }

 private:
  size_t size_ = 0;
  size_t received_ = 0;
  bool ended_ = false;
  std::optional<size_t> firstDifference_;
  std::optional<Clock::time_point> lastArrival_;
};

}  // namespace quillon::linktest
