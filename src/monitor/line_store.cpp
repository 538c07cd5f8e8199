#include "monitor/line_store.h"

#include <algorithm>
#include <cstring>

namespace quillon {

void LineStore::NewBlock(size_t capacity) {
  Block block;
  block.bytes = std::make_unique<char[]>(capacity);
  block.capacity = capacity;
  block.firstLine = removed_ + ends_.size();
  blocks_.push_back(std::move(block));
}

void LineStore::Append(std::string_view line) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < line.size()) {
    NewBlock(std::max(kBlockBytes, line.size()));
  }
  Block& block = blocks_.back();
  // A new block's first line begins at its start.
  if (block.firstLine == removed_ + ends_.size()) block.firstBegin = static_cast<uint32_t>(block.used);
  if (!line.empty()) std::memcpy(block.bytes.get() + block.used, line.data(), line.size());
  block.used += line.size();
  ends_.push_back(static_cast<uint32_t>(block.used));
}

void LineStore::Append(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) Append(l);
}

const LineStore::Block& LineStore::BlockOf(uint64_t number) const {
  // The last block whose first line is not after the line.
  const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), number,
                                   [](uint64_t n, const Block& b) { return n < b.firstLine; });
  return *(it - 1);
}

std::string_view LineStore::Line(size_t i) const {
  const uint64_t number = removed_ + i;
  const Block& block = BlockOf(number);
  const uint32_t begin = number == block.firstLine ? block.firstBegin : ends_[i - 1];
  return std::string_view(block.bytes.get() + begin, ends_[i] - begin);
}

void LineStore::RemoveOldest(size_t n) {
  if (n >= LineCount()) {
    Clear();
    return;
  }
  if (n == 0) return;
  // The new first line's start, before its block mark moves to it.
  const uint64_t number = removed_ + n;
  const Block& holder = BlockOf(number);
  const uint32_t begin = number == holder.firstLine ? holder.firstBegin : ends_[n - 1];
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(n));
  removed_ = number;
  DropEmptyBlocks();
  blocks_.front().firstLine = removed_;
  blocks_.front().firstBegin = begin;
}

void LineStore::DropEmptyBlocks() {
  while (blocks_.size() > 1 && blocks_[1].firstLine <= removed_) blocks_.pop_front();
}

void LineStore::ReplaceFirst(std::string_view line) {
  if (Empty()) {
    Append(line);
    return;
  }
  // The line gets a block of its own in front; the block that held the old
  // first line now begins at the second, and goes when it holds no other.
  Block& old = blocks_.front();
  old.firstLine = removed_ + 1;
  old.firstBegin = ends_[0];
  if (blocks_.size() > 1 && blocks_[1].firstLine <= old.firstLine) blocks_.pop_front();
  Block block;
  block.capacity = std::max<size_t>(line.size(), 1);
  block.bytes = std::make_unique<char[]>(block.capacity);
  if (!line.empty()) std::memcpy(block.bytes.get(), line.data(), line.size());
  block.used = line.size();
  block.firstLine = removed_;
  blocks_.push_front(std::move(block));
  ends_[0] = static_cast<uint32_t>(line.size());
}

void LineStore::ReplaceOldest(size_t n, std::string_view line) {
  RemoveOldest(std::max<size_t>(n, 1) - 1);
  ReplaceFirst(line);
}

void LineStore::Clear() {
  removed_ += ends_.size();
  blocks_.clear();
  ends_.clear();
  ends_.shrink_to_fit();
}

void LineStore::KeepOldest(size_t n) {
  if (n == 0) {
    Clear();
    return;
  }
  if (n >= LineCount()) return;
  // Blocks that begin at a line that goes are given back; the one holding
  // the last kept line ends after it.
  const uint64_t number = removed_ + n;
  while (blocks_.back().firstLine >= number) blocks_.pop_back();
  blocks_.back().used = ends_[n - 1];
  ends_.resize(n);
}

LinePosition LineStore::Clamp(LinePosition at) const {
  if (at.line >= LineCount()) return {LineCount() - 1, Line(LineCount() - 1).size()};
  const std::string_view line = Line(at.line);
  at.column = std::min(at.column, line.size());
  while (at.column > 0 && at.column < line.size() && (static_cast<unsigned char>(line[at.column]) & 0xC0) == 0x80) {
    --at.column;
  }
  return at;
}

LinePosition LineStore::Replace(LinePosition from, LinePosition to, std::string_view text) {
  if (Empty()) {
    if (text.empty()) return {};
    Append(std::string_view());
  }
  if (to < from) std::swap(from, to);
  from = Clamp(from);
  to = Clamp(to);
  // The new lines from `from.line` on: the text before `from`, the inserted
  // lines, the text after `to`, then the lines after `to.line` as they are.
  std::string bytes(Line(from.line).substr(0, from.column));
  std::vector<size_t> ends;
  LinePosition end{from.line, from.column};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      bytes.push_back(text[i]);
      ++end.column;
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ends.push_back(bytes.size());
    ++end.line;
    end.column = 0;
  }
  bytes.append(Line(to.line).substr(to.column));
  ends.push_back(bytes.size());
  for (size_t i = to.line + 1; i < LineCount(); ++i) {
    bytes.append(Line(i));
    ends.push_back(bytes.size());
  }
  KeepOldest(from.line);
  size_t begin = 0;
  for (const size_t e : ends) {
    Append(std::string_view(bytes).substr(begin, e - begin));
    begin = e;
  }
  return end;
}

size_t LineStore::MemoryBytes() const {
  size_t bytes = ends_.size() * sizeof(uint32_t);
  for (const Block& b : blocks_) bytes += b.capacity;
  return bytes;
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

size_t FindFolded(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  const char head = Lower(needle[0]);
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (Lower(text[i]) != head) continue;
    size_t k = 1;
    while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<LinePosition> FindInLines(const LineStore& store, std::string_view needle, LinePosition from) {
  if (needle.empty()) return std::nullopt;
  for (size_t line = from.line; line < store.LineCount(); ++line) {
    const size_t at = FindFolded(store.Line(line), needle, line == from.line ? from.column : 0);
    if (at != std::string_view::npos) return LinePosition{line, at};
  }
  return std::nullopt;
}

}  // namespace quillon
