/*
 * Overwrites or extends the buffer at the position; a gap left by SetPosition fills with zeros.
 */
#include "midi/byte_stream.h"

#include <cstring>

namespace quillon {

void TMemoryStream::Write(const void* bytes, size_t count) {
  if (count == 0) return;
  if (position_ + count > data_.size()) data_.resize(position_ + count);
  std::memcpy(data_.data() + position_, bytes, count);
  position_ += count;
}

}  // namespace quillon
