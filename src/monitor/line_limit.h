#pragma once

// The cap on a monitor pane's lines. Past the cap the oldest lines go, many
// at a time (removing lines one by one from the front of a long text costs
// far more), and a notice as the pane's first line counts all that went.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

class PaneLineLimit {
 public:
  static constexpr size_t kDefaultMaxLines = 1'000'000;

  // At most `maxLines` lines besides the notice; 0 for no limit.
  explicit PaneLineLimit(size_t maxLines = kDefaultMaxLines) : maxLines_(maxLines) {}

  size_t maxLines() const { return maxLines_; }

  // How many lines go when a removal happens: a tenth of the limit, at
  // least one.
  size_t BlockSize() const { return maxLines_ / 10 > 0 ? maxLines_ / 10 : 1; }

  // How many of the oldest lines to remove from a pane that holds `lines`
  // lines besides the notice: none within the limit; past it, enough to
  // leave the limit less one block.
  size_t LinesToRemove(size_t lines) const {
    if (maxLines_ == 0 || lines <= maxLines_) return 0;
    const size_t keep = maxLines_ - BlockSize();
    return lines - keep;
  }

  // Counts lines that were removed.
  void Removed(size_t count) { removed_ += count; }
  uint64_t removedTotal() const { return removed_; }

  // "### N older lines removed (save the log to keep everything)"; empty
  // while none were removed.
  std::string NoticeLine() const;

  // The pane was cleared: nothing removed any more.
  void Reset() { removed_ = 0; }

 private:
  size_t maxLines_;
  uint64_t removed_ = 0;
};

}  // namespace quillon
