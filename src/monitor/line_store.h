#pragma once

// The lines of a monitor pane in blocks of bytes with the end offset of
// each line in its block: appending a line is a copy of its bytes (a full
// block is never moved: a new one is begun), and a pane of a million lines
// costs its text and four bytes a line. The oldest lines go by moving a
// start mark; blocks that hold none of the kept lines are given back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// A place in a store: a line and a byte column in it.
struct LinePosition {
  size_t line = 0;
  size_t column = 0;
  bool operator==(const LinePosition&) const = default;
  bool operator<(const LinePosition& o) const { return line != o.line ? line < o.line : column < o.column; }
};

class LineStore {
 public:
  // The size of a block; a longer line gets a block of its own.
  static constexpr size_t kBlockBytes = 256 * 1024;

  void Append(std::string_view line);
  void Append(const std::vector<std::string>& lines);

  size_t LineCount() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // Line `i` (0 is the oldest kept); valid until the store next changes.
  std::string_view Line(size_t i) const;

  // Removes the `n` oldest lines (all when `n` is larger).
  void RemoveOldest(size_t n);
  // Replaces the oldest line (on an empty store: appends it).
  void ReplaceFirst(std::string_view line);
  // Replaces the `n` oldest lines (at least one) by one line.
  void ReplaceOldest(size_t n, std::string_view line);
  void Clear();

  // Replaces the text from `from` to `to` (in either order) by `text`, in
  // which CR LF, LF and CR each break a line; answers where the inserted
  // text ends. A place past a line's end or the last line stands for that
  // end; a column inside a multi-byte UTF-8 character stands for the
  // character's start. An empty store counts as one empty line. The lines
  // from `from` on are stored anew, the ones before it stay where they are.
  LinePosition Replace(LinePosition from, LinePosition to, std::string_view text);

  // The bytes the store holds on the heap (near enough).
  size_t MemoryBytes() const;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
    // The number of its first line, counted from the first line the store
    // ever held, and where that line begins in the block.
    uint64_t firstLine = 0;
    uint32_t firstBegin = 0;
  };
  // The block that holds line number `number` (counted as Block::firstLine).
  const Block& BlockOf(uint64_t number) const;
  void NewBlock(size_t capacity);
  // Gives back the blocks before the one holding the first kept line.
  void DropEmptyBlocks();
  // Keeps only the `n` oldest lines.
  void KeepOldest(size_t n);
  // `at` within the lines held, at the start of a character.
  LinePosition Clamp(LinePosition at) const;

  std::deque<Block> blocks_;
  // The end of each kept line in its block.
  std::deque<uint32_t> ends_;
  // The lines removed before the first kept one.
  uint64_t removed_ = 0;
};

// Where `needle` next occurs in the store, from byte `column` of line
// `line` on, to the end: its line and byte column. ASCII letters match
// without regard to case; other bytes match only themselves.
std::optional<LinePosition> FindInLines(const LineStore& store, std::string_view needle, LinePosition from);

}  // namespace quillon
