#include "monitor/received_sysex.h"

namespace quillon {

void ReceivedSysExStore::SetMaxBytes(size_t maxBytes) {
  maxBytes_ = maxBytes;
  Trim();
}

void ReceivedSysExStore::Feed(const uint8_t* bytes, size_t size) {
  if (size == 0) return;
  if (bytes[0] == 0xF0) {
    partial_.assign(bytes, bytes + size);
  } else if (!partial_.empty()) {
    partial_.insert(partial_.end(), bytes, bytes + size);
  } else {
    return;  // the rest of a message whose beginning was not received
  }
  if (partial_.back() != 0xF7) return;
  // A message joined from blocks may hold spare room: it is kept without.
  if (partial_.capacity() > partial_.size()) partial_.shrink_to_fit();
  bytes_ += partial_.size() + kOverheadPerMessage;
  messages_.push_back(std::move(partial_));
  partial_.clear();
  Trim();
}

void ReceivedSysExStore::Trim() {
  if (maxBytes_ == 0 || bytes_ <= maxBytes_) return;
  // Down to the budget less a tenth, so that the next messages do not each
  // cost a removal from the front.
  const size_t target = maxBytes_ - maxBytes_ / 10;
  size_t drop = 0;
  size_t freed = 0;
  while (drop + 1 < messages_.size() && bytes_ - freed > target) {
    droppedBytes_ += messages_[drop].size();
    freed += messages_[drop].size() + kOverheadPerMessage;
    ++drop;
  }
  messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(drop));
  bytes_ -= freed;
  droppedMessages_ += drop;
}

std::string ReceivedSysExStore::DroppedNotice() const {
  if (droppedMessages_ == 0) return {};
  return "### " + std::to_string(droppedMessages_) + " older SysEx messages (" + std::to_string(droppedBytes_) +
         " bytes) were dropped to keep the received SysEx within " + std::to_string(maxBytes_) +
         " bytes; the file holds the newest " + std::to_string(messages_.size());
}

void ReceivedSysExStore::Clear() {
  messages_.clear();
  bytes_ = 0;
  partial_.clear();
  droppedMessages_ = 0;
  droppedBytes_ = 0;
}

}  // namespace quillon
