/*
 * Checks the General MIDI program names, which are stored from index 0 but shown with numbers from
 * 1.
 */
#include "tools/gm_programs.h"

#include <gtest/gtest.h>

#include <set>

namespace quillon {
namespace {

TEST(GmPrograms, EntriesAreNumberedAndDistinct) {
  EXPECT_EQ(GmProgramEntry(0), "1 - Acoustic Grand Piano");
  EXPECT_EQ(GmProgramEntry(40), "41 - Violin");
  EXPECT_EQ(GmProgramEntry(127), "128 - Gunshot");
  // These numbers count from 1, so 8 reads kGmProgramNames[7].
  const std::pair<int, const char*> spelled[] = {
      {8, "Clavi"},       {32, "Guitar harmonics"}, {110, "Bag pipe"},
      {112, "Shanai"},    {88, "Lead 8 (bass + lead)"}, {104, "FX 8 (sci-fi)"},
  };
  for (const auto& [program, name] : spelled) EXPECT_EQ(kGmProgramNames[program - 1], name);
  // A set drops repeats, so a doubled name would lower the size.
  EXPECT_EQ(std::set<std::string_view>(kGmProgramNames.begin(), kGmProgramNames.end()).size(), 128u);
}

}  // namespace
}  // namespace quillon
