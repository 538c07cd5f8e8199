#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon {

// A growable in-memory byte buffer with a read/write position.
class TMemoryStream {
 public:
  size_t Size() const { return data_.size(); }
  // Truncates or extends (with zeros); the position stays within the size.
  void SetSize(size_t size) {
    data_.resize(size);
    if (position_ > size) position_ = size;
  }
  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = position; }

  // Writes at the position, growing the buffer as needed.
  void Write(const void* bytes, size_t count);

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

}  // namespace quillon
