/*
 * Keeps the undropped bytes at the front of one buffer, where ReadMore appends and Drop closes the
 * gap. Either call can move the bytes, so a view from Bytes must be taken again afterwards.
 */
#include "platform/chunked_input.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillon::platform {

ChunkedInput::ChunkedInput(const std::string& utf8Path, size_t chunkBytes)
    : file_(utf8Path),
      chunk_(std::max<size_t>(chunkBytes, 1)),
      capacity_(2 * chunk_),
      data_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

bool ChunkedInput::ReadMore() {
  if (atEnd_) return false;
  // With chunk 4, capacity 8 and 5 bytes kept, only 3 are free, so the capacity becomes 16.
  if (capacity_ - size_ < chunk_) {
    capacity_ = std::max(2 * capacity_, size_ + chunk_);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity_);
    std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
  }
  const size_t got = file_.Read(data_.get() + size_, chunk_);
  size_ += got;
  atEnd_ = got == 0;
  return !atEnd_;
}

void ChunkedInput::Drop(size_t n) {
  n = std::min(n, size_);
  std::memmove(data_.get(), data_.get() + n, size_ - n);
  size_ -= n;
}

}  // namespace quillon::platform
