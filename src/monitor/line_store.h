#pragma once

// The lines of a monitor pane in one contiguous byte buffer with the end
// offset of each line: appending a line is a copy of its bytes, and a pane
// of a million lines costs its text and eight bytes a line. The oldest
// lines go by moving a start mark; their space is given back once it is
// as large as what is kept, so that removal costs little on the average.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class LineStore {
 public:
  void Append(std::string_view line);
  void Append(const std::vector<std::string>& lines);

  size_t LineCount() const { return ends_.size() - first_; }
  bool Empty() const { return LineCount() == 0; }
  // Line `i` (0 is the oldest kept); valid until the store next changes.
  std::string_view Line(size_t i) const;

  // Removes the `n` oldest lines (all when `n` is larger).
  void RemoveOldest(size_t n);
  // Replaces the oldest line (on an empty store: appends it).
  void ReplaceFirst(std::string_view line);
  // Replaces the `n` oldest lines (at least one) by one line.
  void ReplaceOldest(size_t n, std::string_view line);
  void Clear();

  // The bytes the store holds on the heap.
  size_t MemoryBytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(uint64_t); }

 private:
  uint64_t Begin(size_t index) const { return index == first_ ? start_ : ends_[index - 1]; }
  // Gives back the space of removed lines when it is worth it.
  void Compact(bool force);

  std::string bytes_;
  // The end of each line in `bytes_`, from the first kept one at `first_`.
  std::vector<uint64_t> ends_;
  size_t first_ = 0;
  // Where the first kept line begins in `bytes_`.
  uint64_t start_ = 0;
};

// Where `needle` next occurs in the store, from byte `column` of line
// `line` on, to the end: its line and byte column. ASCII letters match
// without regard to case; other bytes match only themselves.
struct LinePosition {
  size_t line = 0;
  size_t column = 0;
  bool operator==(const LinePosition&) const = default;
};
std::optional<LinePosition> FindInLines(const LineStore& store, std::string_view needle, LinePosition from);

}  // namespace quillon
