#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace quillon::platform {

// A file read in chunks into one buffer. The reader takes what is complete
// at the buffer's start and drops it; the rest (a line or record that the
// next chunk completes) stays, and the next chunk is read after it. The
// buffer grows only when what stays and a chunk do not fit.
class ChunkedInput {
 public:
  ChunkedInput(const std::string& utf8Path, size_t chunkBytes);

  // Reads the next chunk after the bytes kept; false, and AtEnd(), when the
  // file has no more.
  bool ReadMore();
  bool AtEnd() const { return atEnd_; }

  // The bytes read and not dropped.
  std::string_view Bytes() const { return {data_.get(), size_}; }

  // Drops the first `n` bytes; the rest moves to the buffer's start.
  void Drop(size_t n);

  uint64_t SizeHint() const { return file_.SizeHint(); }

 private:
  InputFile file_;
  size_t chunk_;
  size_t capacity_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  bool atEnd_ = false;
};

}  // namespace quillon::platform
