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
//
// The store also answers character offsets into its text as a whole (the
// lines joined by line feeds, counted in UTF-16 units as a QString counts
// them), as screen readers address text: each leaf keeps the offset of its
// first line, numbered as the lines are (edits shift the leaves after them,
// removals shift nothing), and whether all its lines are ASCII. Within an
// ASCII leaf a line's offset follows from its byte offset, so finding the
// line at an offset is two binary searches; other leaves are walked line by
// line. The index costs a few bytes a leaf, nothing a line.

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

  // The text's length in UTF-16 units: every line's (Utf16Length), and one
  // line feed between each two lines.
  uint64_t CharCount() const { return count_ == 0 ? 0 : endChar_ - removedChars_ - 1; }
  // Where line `i` (< LineCount()) begins in the text.
  uint64_t LineStartChar(size_t i) const { return CharOfNumber(removed_ + i) - removedChars_; }
  // The line in which offset `offset` lies (a line's feed belongs to it);
  // the last line for offsets past the end, 0 for an empty store.
  size_t LineAtChar(uint64_t offset) const;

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
    // Every line of the leaf is ASCII: a line's characters are its bytes.
    bool ascii = true;
    std::vector<uint32_t> ends;
    // The offset of its first line, counted as removedChars_ counts.
    uint64_t firstChar = 0;
    uint64_t EndLine() const { return firstLine + ends.size(); }
    std::string_view LineAt(size_t k) const {
      const uint32_t from = k == 0 ? begin : ends[k - 1];
      return std::string_view(block->bytes.get() + from, ends[k] - from);
    }
  };
  static std::shared_ptr<Block> NewBlock(size_t capacity);
  // The leaf that holds line number `number`; leaves_.size() past the end.
  size_t LeafOf(uint64_t number) const;
  // The lines of `leaf` from number `number` on, as a leaf of their own.
  static Leaf Tail(const Leaf& leaf, uint64_t number);
  // Gives back the room a leaf no longer grows into.
  static void Settle(Leaf& leaf);
  // The offset at which line number `number` begins (endChar_ past the
  // last line).
  uint64_t CharOfNumber(uint64_t number) const;
  // The characters of the first `k` lines of `leaf`, each with its feed.
  static uint64_t CharsBefore(const Leaf& leaf, size_t k);
  // `at` within the lines held, at the start of a character.
  LinePosition Clamp(LinePosition at) const;

  std::deque<Leaf> leaves_;
  // The blocks appended lines and edited lines go to.
  std::shared_ptr<Block> tail_, edits_;
  // The lines removed before the first kept one (each line's number is this
  // and its index); edits renumber the lines after them.
  uint64_t removed_ = 0;
  size_t count_ = 0;
  // The offsets, counted from the first line the store ever held, where the
  // first kept line begins and where a line after the last would begin.
  uint64_t removedChars_ = 0;
  uint64_t endChar_ = 0;
};

// The length of `utf8` in UTF-16 units once decoded as QString::fromUtf8
// decodes it: a character of four bytes takes two units, every other one
// unit; every byte of a malformed sequence stands for one replacement
// character, and a byte-order mark at the start is dropped.
size_t Utf16Length(std::string_view utf8);
// All bytes below 0x80.
bool IsAscii(std::string_view bytes);

// Where `needle` next occurs in the store, from byte `column` of line
// `line` on, to the end: its line and byte column. ASCII letters match
// without regard to case; other bytes match only themselves.
std::optional<LinePosition> FindInLines(const LineStore& store, std::string_view needle, LinePosition from);

}  // namespace quillon
