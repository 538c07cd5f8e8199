#include "monitor/line_store.h"

#include <algorithm>

namespace quillon {

void LineStore::Append(std::string_view line) {
  bytes_.append(line);
  ends_.push_back(bytes_.size());
}

void LineStore::Append(const std::vector<std::string>& lines) {
  size_t size = bytes_.size();
  for (const std::string& l : lines) size += l.size();
  if (size > bytes_.capacity()) bytes_.reserve(std::max(size, bytes_.capacity() * 2));
  if (ends_.size() + lines.size() > ends_.capacity()) {
    ends_.reserve(std::max(ends_.size() + lines.size(), ends_.capacity() * 2));
  }
  for (const std::string& l : lines) Append(l);
}

std::string_view LineStore::Line(size_t i) const {
  const size_t index = first_ + i;
  const uint64_t begin = Begin(index);
  return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

void LineStore::RemoveOldest(size_t n) {
  if (n >= LineCount()) {
    Clear();
    return;
  }
  if (n == 0) return;
  first_ += n;
  start_ = ends_[first_ - 1];
  Compact(false);
}

void LineStore::ReplaceFirst(std::string_view line) {
  if (Empty()) {
    Append(line);
    return;
  }
  // The line goes just before the second line's bytes when the space of
  // the first and of the removed lines holds it.
  if (ends_[first_] < line.size()) Compact(true);
  if (ends_[first_] < line.size()) {
    // Room at the front for the new line.
    const size_t keep = ends_[first_];
    const size_t grow = line.size() - keep;
    bytes_.insert(0, grow, '\0');
    for (uint64_t& end : ends_) end += grow;
  }
  start_ = ends_[first_] - line.size();
  bytes_.replace(start_, line.size(), line);
}

void LineStore::ReplaceOldest(size_t n, std::string_view line) {
  RemoveOldest(std::max<size_t>(n, 1) - 1);
  ReplaceFirst(line);
}

void LineStore::Clear() {
  bytes_.clear();
  ends_.clear();
  first_ = 0;
  start_ = 0;
  // A cleared pane gives its memory back.
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
}

void LineStore::Compact(bool force) {
  // Past a quarter of what is kept the removed lines' space is given back:
  // each kept line is moved a few times at most over its life.
  if (!force && (first_ * 4 < LineCount() || start_ * 4 < bytes_.size() - start_)) return;
  if (first_ == 0 && start_ == 0) return;
  bytes_.erase(0, start_);
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(first_));
  for (uint64_t& end : ends_) end -= start_;
  first_ = 0;
  start_ = 0;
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
