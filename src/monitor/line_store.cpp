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
  const bool ascii = IsAscii(line);
  const uint64_t firstChar = endChar_;
  endChar_ += (ascii ? line.size() : Utf16Length(line)) + 1;
  // The last leaf takes the line when the line begins where it ends.
  if (!leaves_.empty()) {
    Leaf& last = leaves_.back();
    if (last.block == tail_ && last.ends.back() == begin && last.ends.size() < kLeafLines) {
      last.ends.push_back(static_cast<uint32_t>(block.used));
      last.ascii = last.ascii && ascii;
      return;
    }
    Settle(last);
  }
  Leaf leaf;
  leaf.block = tail_;
  leaf.firstLine = removed_ + count_ - 1;
  leaf.begin = begin;
  leaf.ascii = ascii;
  leaf.firstChar = firstChar;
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
  return leaf.LineAt(number - leaf.firstLine);
}

uint64_t LineStore::CharsBefore(const Leaf& leaf, size_t k) {
  if (k == 0) return 0;
  if (leaf.ascii) return leaf.ends[k - 1] - leaf.begin + k;
  uint64_t chars = 0;
  for (size_t j = 0; j < k; ++j) chars += Utf16Length(leaf.LineAt(j)) + 1;
  return chars;
}

uint64_t LineStore::CharOfNumber(uint64_t number) const {
  if (number - removed_ >= count_) return endChar_;
  const Leaf& leaf = leaves_[LeafOf(number)];
  return leaf.firstChar + CharsBefore(leaf, number - leaf.firstLine);
}

size_t LineStore::LineAtChar(uint64_t offset) const {
  if (count_ <= 1) return 0;
  if (offset >= CharCount()) return count_ - 1;
  const uint64_t at = removedChars_ + offset;
  // The last leaf whose first line begins at or before the offset (the
  // first leaf begins at removedChars_, so there is one).
  const auto leafIt = std::upper_bound(leaves_.begin(), leaves_.end(), at,
                                       [](uint64_t c, const Leaf& l) { return c < l.firstChar; }) - 1;
  const Leaf& leaf = *leafIt;
  const uint64_t within = at - leaf.firstChar;
  size_t k = 0;
  if (leaf.ascii) {
    // Line k begins at (its byte offset in the leaf) + k: the last line
    // that begins at or before the offset.
    size_t lo = 0, hi = leaf.ends.size();  // the line lies in [lo, hi)
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (leaf.ends[mid - 1] - leaf.begin + mid <= within) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    k = lo;
  } else {
    uint64_t begin = 0;
    for (; k + 1 < leaf.ends.size(); ++k) {
      const uint64_t next = begin + Utf16Length(leaf.LineAt(k)) + 1;
      if (next > within) break;
      begin = next;
    }
  }
  return static_cast<size_t>(leaf.firstLine + k - removed_);
}

LineStore::Leaf LineStore::Tail(const Leaf& leaf, uint64_t number) {
  const size_t k = number - leaf.firstLine;  // at least 1
  Leaf tail;
  tail.block = leaf.block;
  tail.firstLine = number;
  tail.begin = leaf.ends[k - 1];
  tail.ascii = leaf.ascii;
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
  const uint64_t firstChar = CharOfNumber(number);
  while (leaves_.front().EndLine() <= number) leaves_.pop_front();
  Leaf& first = leaves_.front();
  if (first.firstLine < number) {
    const size_t k = number - first.firstLine;
    first.firstChar = firstChar;
    first.begin = first.ends[k - 1];
    first.ends.erase(first.ends.begin(), first.ends.begin() + static_cast<std::ptrdiff_t>(k));
    first.firstLine = number;
    if (leaves_.size() > 1) Settle(first);
  }
  removed_ = number;
  removedChars_ = firstChar;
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
  removedChars_ = endChar_;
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
  // Where the replaced lines begin and end in the text, before the edit.
  const uint64_t from = removed_ + first, to = from + count;
  const uint64_t charFrom = CharOfNumber(from), charTo = CharOfNumber(to);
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
      fresh.back().ascii = fresh.back().ascii && IsAscii(lines[i]);
    }
  }
  // The leaves holding the first and the line after the last replaced one
  // are split there: what lies before stays in its leaf, what lies after
  // gets a leaf of its own behind the new ones.
  const size_t leafFrom = LeafOf(from), leafTo = LeafOf(to);
  size_t eraseBegin = leafFrom, eraseEnd = leafTo;
  uint64_t number = from, chars = charFrom;
  for (Leaf& l : fresh) {
    l.firstLine = number;
    l.firstChar = chars;
    number += l.ends.size();
    chars += CharsBefore(l, l.ends.size());
  }
  if (leafTo < leaves_.size() && leaves_[leafTo].firstLine < to) {
    fresh.push_back(Tail(leaves_[leafTo], to));
    fresh.back().firstLine = number;
    fresh.back().firstChar = chars;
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
  const uint64_t charShift = chars - charTo;      // the same
  for (size_t i = eraseBegin + fresh.size(); i < leaves_.size(); ++i) {
    leaves_[i].firstLine += shift;
    leaves_[i].firstChar += charShift;
  }
  endChar_ += charShift;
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

size_t Utf16Length(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0, units = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++units;
      ++i;
      continue;
    }
    // The sequence's length and the range its second byte must lie in
    // (shortest forms only, no surrogates, nothing past U+10FFFF).
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool valid = len != 0 && i + len <= n && p[i + 1] >= lo && p[i + 1] <= hi;
    for (size_t k = 2; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
    if (valid) {
      units += len == 4 ? 2 : 1;
      i += len;
    } else {
      ++units;
      ++i;
    }
  }
  return units;
}

bool IsAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (const char c : bytes) any |= static_cast<unsigned char>(c);
  return any < 0x80;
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
