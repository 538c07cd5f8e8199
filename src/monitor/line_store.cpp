#include "monitor/line_store.h"

#include <algorithm>
#include <cstring>

namespace quillon {

std::shared_ptr<LineStore::Block> LineStore::NewBlock(size_t capacity) {
  auto block = std::make_shared<Block>();
  // Left uninitialised: only the bytes written are ever read.
  block->bytes.reset(new char[capacity]);
  block->capacity = capacity;
  return block;
}

void LineStore::Append(std::string_view line) {
  if (!tail_ || tail_->capacity - tail_->used < line.size()) tail_ = NewBlock(std::max(kBlockBytes, line.size()));
  Block& block = *tail_;
  const auto begin = static_cast<uint32_t>(block.used);
  if (!line.empty()) std::memcpy(block.bytes.get() + block.used, line.data(), line.size());
  block.used += line.size();
  ++count_;
  // The last leaf takes the line when the line begins where it ends.
  if (!leaves_.empty()) {
    Leaf& last = leaves_.back();
    if (last.block == tail_ && last.ends.back() == begin && last.ends.size() < kLeafLines) {
      last.ends.push_back(static_cast<uint32_t>(block.used));
      return;
    }
    Settle(last);
  }
  Leaf leaf;
  leaf.block = tail_;
  leaf.firstLine = removed_ + count_ - 1;
  leaf.begin = begin;
  leaf.ends.push_back(static_cast<uint32_t>(block.used));
  leaves_.push_back(std::move(leaf));
}

void LineStore::Append(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) Append(l);
}

size_t LineStore::LeafOf(uint64_t number) const {
  // The last leaf whose first line is not after the line.
  const auto it = std::upper_bound(leaves_.begin(), leaves_.end(), number,
                                   [](uint64_t n, const Leaf& l) { return n < l.firstLine; });
  if (it == leaves_.begin() || number >= (it - 1)->EndLine()) return leaves_.size();
  return static_cast<size_t>(it - leaves_.begin()) - 1;
}

std::string_view LineStore::Line(size_t i) const {
  const uint64_t number = removed_ + i;
  const Leaf& leaf = leaves_[LeafOf(number)];
  const size_t k = number - leaf.firstLine;
  const uint32_t begin = k == 0 ? leaf.begin : leaf.ends[k - 1];
  return std::string_view(leaf.block->bytes.get() + begin, leaf.ends[k] - begin);
}

LineStore::Leaf LineStore::Tail(const Leaf& leaf, uint64_t number) {
  const size_t k = number - leaf.firstLine;  // at least 1
  Leaf tail;
  tail.block = leaf.block;
  tail.firstLine = number;
  tail.begin = leaf.ends[k - 1];
  tail.ends.assign(leaf.ends.begin() + static_cast<std::ptrdiff_t>(k), leaf.ends.end());
  return tail;
}

void LineStore::Settle(Leaf& leaf) {
  if (leaf.ends.capacity() > leaf.ends.size()) leaf.ends.shrink_to_fit();
}

void LineStore::RemoveOldest(size_t n) {
  if (n >= LineCount()) {
    Clear();
    return;
  }
  if (n == 0) return;
  const uint64_t number = removed_ + n;
  while (leaves_.front().EndLine() <= number) leaves_.pop_front();
  Leaf& first = leaves_.front();
  if (first.firstLine < number) {
    const size_t k = number - first.firstLine;
    first.begin = first.ends[k - 1];
    first.ends.erase(first.ends.begin(), first.ends.begin() + static_cast<std::ptrdiff_t>(k));
    first.firstLine = number;
    if (leaves_.size() > 1) Settle(first);
  }
  removed_ = number;
  count_ -= n;
}

void LineStore::ReplaceFirst(std::string_view line) {
  if (Empty()) {
    Append(line);
    return;
  }
  ReplaceLines(0, 1, {line});
}

void LineStore::ReplaceOldest(size_t n, std::string_view line) {
  RemoveOldest(std::max<size_t>(n, 1) - 1);
  ReplaceFirst(line);
}

void LineStore::Clear() {
  removed_ += count_;
  count_ = 0;
  leaves_.clear();
  leaves_.shrink_to_fit();
  tail_.reset();
  edits_.reset();
}

void LineStore::ReplaceLines(size_t first, size_t count, const std::vector<std::string_view>& lines) {
  // The new lines are copied first, one after another into the block for
  // edits, as the views may point into lines they replace; a leaf takes
  // kLeafLines of them at most.
  size_t bytes = 0;
  for (const std::string_view l : lines) bytes += l.size();
  std::vector<Leaf> fresh;
  if (!lines.empty()) {
    if (!edits_ || edits_->capacity - edits_->used < bytes) edits_ = NewBlock(std::max(kEditBlockBytes, bytes));
    Block& block = *edits_;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i % kLeafLines == 0) {
        fresh.emplace_back();
        fresh.back().block = edits_;
        fresh.back().begin = static_cast<uint32_t>(block.used);
        fresh.back().ends.reserve(std::min(kLeafLines, lines.size() - i));
      }
      if (!lines[i].empty()) std::memcpy(block.bytes.get() + block.used, lines[i].data(), lines[i].size());
      block.used += lines[i].size();
      fresh.back().ends.push_back(static_cast<uint32_t>(block.used));
    }
  }
  // The leaves holding the first and the line after the last replaced one
  // are split there: what lies before stays in its leaf, what lies after
  // gets a leaf of its own behind the new ones.
  const uint64_t from = removed_ + first, to = from + count;
  const size_t leafFrom = LeafOf(from), leafTo = LeafOf(to);
  size_t eraseBegin = leafFrom, eraseEnd = leafTo;
  uint64_t number = from;
  for (Leaf& l : fresh) {
    l.firstLine = number;
    number += l.ends.size();
  }
  if (leafTo < leaves_.size() && leaves_[leafTo].firstLine < to) {
    fresh.push_back(Tail(leaves_[leafTo], to));
    fresh.back().firstLine = number;
    eraseEnd = leafTo + 1;
  }
  if (leafFrom < leaves_.size() && leaves_[leafFrom].firstLine < from) {
    Leaf& before = leaves_[leafFrom];
    before.ends.resize(from - before.firstLine);
    eraseBegin = leafFrom + 1;
  }
  // The new leaves take the places of the replaced ones; the leaves after
  // them are renumbered.
  const auto at = leaves_.begin() + static_cast<std::ptrdiff_t>(eraseBegin);
  const size_t replaced = eraseEnd - eraseBegin;
  const size_t common = std::min(replaced, fresh.size());
  std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common), at);
  if (replaced > common) {
    leaves_.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(replaced));
  } else if (fresh.size() > common) {
    leaves_.insert(at + static_cast<std::ptrdiff_t>(common),
                   std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                   std::make_move_iterator(fresh.end()));
  }
  const uint64_t shift = lines.size() - count;  // modulo 2^64: also a shift back
  for (size_t i = eraseBegin + fresh.size(); i < leaves_.size(); ++i) leaves_[i].firstLine += shift;
  count_ = count_ + lines.size() - count;
  // The leaf before the new ones no longer grows at the end.
  if (eraseBegin > 0 && eraseBegin < leaves_.size()) Settle(leaves_[eraseBegin - 1]);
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
  const bool empty = Empty();
  if (empty && text.empty()) return {};
  if (to < from) std::swap(from, to);
  if (empty) {
    from = to = {};
  } else {
    from = Clamp(from);
    to = Clamp(to);
  }
  // The new lines in place of `from.line` to `to.line`: the text before
  // `from`, the inserted lines, the text after `to`.
  std::string bytes(empty ? std::string_view() : Line(from.line).substr(0, from.column));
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
  if (!empty) bytes.append(Line(to.line).substr(to.column));
  ends.push_back(bytes.size());
  std::vector<std::string_view> lines;
  lines.reserve(ends.size());
  size_t begin = 0;
  for (const size_t e : ends) {
    lines.push_back(std::string_view(bytes).substr(begin, e - begin));
    begin = e;
  }
  ReplaceLines(from.line, empty ? 0 : to.line - from.line + 1, lines);
  return end;
}

size_t LineStore::MemoryBytes() const {
  size_t bytes = leaves_.size() * sizeof(Leaf);
  std::vector<const Block*> blocks = {tail_.get(), edits_.get()};
  for (const Leaf& l : leaves_) {
    bytes += l.ends.capacity() * sizeof(uint32_t);
    if (l.block.get() != blocks.back()) blocks.push_back(l.block.get());
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (const Block* b : blocks) bytes += b != nullptr ? b->capacity + sizeof(Block) : 0;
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
