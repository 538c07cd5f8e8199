#pragma once

// The lines of a monitor pane in blocks of bytes, indexed by leaves: a
// leaf is a run of up to kLeafLines lines that lie one after another in one
// block, with the end offset of each. Appending a line is a copy of its
// bytes at the end of the last block (a full block is never moved: a new
// one is begun) and four bytes in the last leaf, so a pane of a million
// lines costs its text and about four bytes a line. An edit writes the new
// lines into a block for edits and puts a leaf for them in place of the
// lines it replaced, splitting the leaves at its ends: it costs the lines it
// touches and a leaf's worth of offsets, never the lines after it. The
// oldest lines go by dropping leaves; a block goes when no leaf uses it.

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
  // The size of a block of appended lines; a longer line gets a block of
  // its own.
  static constexpr size_t kBlockBytes = 256 * 1024;
  // The size of a block of edited lines (edits are small and few).
  static constexpr size_t kEditBlockBytes = 4 * 1024;
  // The most lines a leaf holds: what an edit inside it copies at most.
  static constexpr size_t kLeafLines = 4096;

  void Append(std::string_view line);
  void Append(const std::vector<std::string>& lines);

  size_t LineCount() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // Line `i` (0 is the oldest kept); valid until the store next changes.
  std::string_view Line(size_t i) const;

  // Removes the `n` oldest lines (all when `n` is larger).
  void RemoveOldest(size_t n);
  // Replaces the oldest line (on an empty store: appends it).
  void ReplaceFirst(std::string_view line);
  // Replaces the `n` oldest lines (at least one) by one line.
  void ReplaceOldest(size_t n, std::string_view line);
  void Clear();

  // Replaces the `count` lines from line `first` on (none: inserts before
  // it; `first` may be the line count) by `lines`, none or more. The views
  // may point into the store itself.
  void ReplaceLines(size_t first, size_t count, const std::vector<std::string_view>& lines);

  // Replaces the text from `from` to `to` (in either order) by `text`, in
  // which CR LF, LF and CR each break a line; answers where the inserted
  // text ends. A place past a line's end or the last line stands for that
  // end; a column inside a multi-byte UTF-8 character stands for the
  // character's start. An empty store counts as one empty line. Only the
  // lines from `from.line` to `to.line` are stored anew.
  LinePosition Replace(LinePosition from, LinePosition to, std::string_view text);

  // The bytes the store holds on the heap (near enough).
  size_t MemoryBytes() const;
  // How many leaves index the lines (for tests of their upkeep).
  size_t LeafCount() const { return leaves_.size(); }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
  };
  struct Leaf {
    std::shared_ptr<Block> block;
    // The number of its first line, counted as removed_ counts, and where
    // that line begins in the block; each line ends where the next begins.
    uint64_t firstLine = 0;
    uint32_t begin = 0;
    std::vector<uint32_t> ends;
    uint64_t EndLine() const { return firstLine + ends.size(); }
  };
  static std::shared_ptr<Block> NewBlock(size_t capacity);
  // The leaf that holds line number `number`; leaves_.size() past the end.
  size_t LeafOf(uint64_t number) const;
  // The lines of `leaf` from number `number` on, as a leaf of their own.
  static Leaf Tail(const Leaf& leaf, uint64_t number);
  // Gives back the room a leaf no longer grows into.
  static void Settle(Leaf& leaf);
  // `at` within the lines held, at the start of a character.
  LinePosition Clamp(LinePosition at) const;

  std::deque<Leaf> leaves_;
  // The blocks appended lines and edited lines go to.
  std::shared_ptr<Block> tail_, edits_;
  // The lines removed before the first kept one (each line's number is this
  // and its index); edits renumber the lines after them.
  uint64_t removed_ = 0;
  size_t count_ = 0;
};

// Where `needle` next occurs in the store, from byte `column` of line
// `line` on, to the end: its line and byte column. ASCII letters match
// without regard to case; other bytes match only themselves.
std::optional<LinePosition> FindInLines(const LineStore& store, std::string_view needle, LinePosition from);

}  // namespace quillon
