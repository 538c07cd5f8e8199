#pragma once

// The SysEx messages a monitor pane received, kept for saving them to a
// .syx file, within a budget of memory: past it the oldest messages go, many
// at a time (down to the budget less a tenth), so that a long session of
// dumps cannot exhaust memory. A message costs its bytes and a fixed
// overhead (a flood of short messages takes far more than its bytes). The
// newest message always stays whole, even when it alone is larger than the
// budget (a dump cut short is of no use).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/syx_file.h"

namespace quillon {

class ReceivedSysExStore {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{64} * 1024 * 1024;
  // What a kept message takes besides its bytes: its vector and the heap's
  // bookkeeping for the block that holds the bytes.
  static constexpr size_t kOverheadPerMessage = sizeof(SysExMessage) + 16;

  // Complete messages that take at most `maxBytes` bytes of memory; 0 for
  // no limit.
  explicit ReceivedSysExStore(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

  // Changes the budget; what is held beyond it goes at once.
  void SetMaxBytes(size_t maxBytes);
  size_t maxBytes() const { return maxBytes_; }

  // A block of SysEx as the driver delivered it: the beginning of a message
  // (F0 first) or the next part of the message begun before. A message is
  // kept when its block ending in F7 arrives; a block that begins with F0
  // starts a new message (one left without its F7 is not kept), and a part
  // whose beginning was not received is ignored.
  void Feed(const uint8_t* bytes, size_t size);

  // The complete messages held, oldest first, and the memory they take
  // (their bytes and the overhead of each).
  const std::vector<SysExMessage>& messages() const { return messages_; }
  size_t bytes() const { return bytes_; }

  // The messages, and their own bytes, dropped to stay within the budget
  // since the start or the last Clear.
  uint64_t droppedMessages() const { return droppedMessages_; }
  uint64_t droppedBytes() const { return droppedBytes_; }

  // The line that tells, after saving, that older messages had been
  // dropped: "### 12 older SysEx messages (3456 bytes) were dropped to keep
  // the received SysEx within 67108864 bytes; the file holds the newest 40".
  // Empty when none were dropped.
  std::string DroppedNotice() const;

  // Forgets every message and what was dropped.
  void Clear();

 private:
  void Trim();

  size_t maxBytes_;
  std::vector<SysExMessage> messages_;
  size_t bytes_ = 0;
  SysExMessage partial_;
  uint64_t droppedMessages_ = 0;
  uint64_t droppedBytes_ = 0;
};

}  // namespace quillon
