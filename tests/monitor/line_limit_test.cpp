#include "monitor/line_limit.h"

#include <gtest/gtest.h>

#include <deque>

namespace quillon {
namespace {

TEST(PaneLineLimit, HowManyLinesGo) {
  const struct {
    size_t maxLines, lines, remove;
  } cases[] = {
      {0, 50'000'000, 0},                  // no limit
      {1'000'000, 1'000'000, 0},           // at the limit
      {1'000'000, 1'000'001, 100'001},     // past it: down to the limit less a block
      {1'000'000, 1'500'000, 600'000},     // a large batch at once
      {5, 6, 2},                           // a block of one line at least
      {1, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PaneLineLimit(c.maxLines).LinesToRemove(c.lines), c.remove) << c.maxLines << " " << c.lines;
  }
}

TEST(PaneLineLimit, PaneKeepsTheNewestLinesAndCountsTheRest) {
  PaneLineLimit limit(100);
  std::deque<int> pane;
  int removals = 0;
  for (int line = 1; line <= 1000; ++line) {
    pane.push_back(line);
    if (const size_t n = limit.LinesToRemove(pane.size())) {
      pane.erase(pane.begin(), pane.begin() + static_cast<long>(n));
      limit.Removed(n);
      ++removals;
    }
    ASSERT_LE(pane.size(), 100u);
  }
  EXPECT_EQ(pane.back(), 1000);
  EXPECT_EQ(pane.front(), 1000 - static_cast<int>(pane.size()) + 1);
  EXPECT_EQ(limit.removedTotal() + pane.size(), 1000u);
  EXPECT_LE(removals, 91);  // in blocks of ten, not line by line
  EXPECT_EQ(limit.NoticeLine(),
            "### " + std::to_string(limit.removedTotal()) + " older lines removed (save the log to keep everything)");

  limit.Reset();
  EXPECT_EQ(limit.NoticeLine(), "");
}

}  // namespace
}  // namespace quillon
