/*
 * Pins down how status bytes map to message kinds and how a set of shown kinds filters by them.
 * The first test fixes the mapping for each byte value, and the second relies on it when it
 * switches one kind off at a time and asks which statuses still show. The last two cover what
 * outlives a set or reaches the user: the bit form and the names in kind order.
 */
#include "monitor/message_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

using K = MessageKind;

TEST(MessageFilter, KindsOfStatusBytes) {
  const struct {
    // Held as int because a uint8_t counter could never exceed 0xFF, so the loop over the last
    // range would not end.
    int first, last;  // status range, both included
    std::optional<MessageKind> kind;
  } cases[] = {
      {0x00, 0x7F, std::nullopt},  // data bytes
      {0x80, 0x9F, K::kNotes},
      {0xA0, 0xAF, K::kPitchBendAndPressure},
      {0xB0, 0xBF, K::kControllers},
      {0xC0, 0xCF, K::kProgramChanges},
      {0xD0, 0xEF, K::kPitchBendAndPressure},
      {0xF0, 0xF0, K::kSystemExclusive},
      {0xF1, 0xF7, std::nullopt},  // system common
      {0xF8, 0xFF, K::kClockAndRealTime},
  };
  int covered = 0;
  for (const auto& c : cases) {
    for (int s = c.first; s <= c.last; ++s, ++covered) EXPECT_EQ(KindOfStatus(static_cast<uint8_t>(s)), c.kind) << s;
  }
  // The range sizes must add up to every byte value: 128 + 32 + 16 + 16 + 16 + 32 + 1 + 7 + 8 =
  // 256.
  EXPECT_EQ(covered, 256);
}

TEST(MessageFilter, EachKindOffHidesItsMessagesOnly) {
  // One message of each kind, and those that belong to none.
  const struct {
    uint8_t status;
    std::optional<MessageKind> kind;
  } messages[] = {
      {0x80, K::kNotes},          {0x9F, K::kNotes},
      {0xB3, K::kControllers},    {0xC0, K::kProgramChanges},
      {0xA1, K::kPitchBendAndPressure}, {0xD2, K::kPitchBendAndPressure}, {0xEF, K::kPitchBendAndPressure},
      {0xF0, K::kSystemExclusive},
      {0xF8, K::kClockAndRealTime}, {0xFA, K::kClockAndRealTime}, {0xFE, K::kClockAndRealTime},
      {0xFF, K::kClockAndRealTime},
      {0xF1, std::nullopt},       {0xF2, std::nullopt},       {0xF6, std::nullopt},
  };
  for (const MessageKind off : kAllMessageKinds) {
    MessageKindSet set;
    set.Set(off, false);
    EXPECT_FALSE(set.Contains(off));
    // An empty optional is unequal to every kind, so 0xF1, 0xF2 and 0xF6 are expected to show
    // whichever kind is off.
    for (const auto& m : messages) EXPECT_EQ(set.Shows(m.status), m.kind != off) << int(off) << " " << int(m.status);
    set.Set(off, true);
    EXPECT_EQ(set, MessageKindSet());
  }
  // All off: only the messages of no kind.
  const MessageKindSet none = MessageKindSet::FromBits(0);
  for (const auto& m : messages) EXPECT_EQ(none.Shows(m.status), !m.kind) << int(m.status);
}

TEST(MessageFilter, StoredBits) {
  // A default set shows all six kinds, one bit each: six low bits make 0x3F.
  EXPECT_EQ(MessageKindSet().Bits(), 0x3Fu);
  // Bits of no kind are dropped.
  EXPECT_EQ(MessageKindSet::FromBits(0xFFFFFFFF), MessageKindSet());
  MessageKindSet set;
  set.Set(K::kClockAndRealTime, false);
  set.Set(K::kNotes, false);
  const MessageKindSet back = MessageKindSet::FromBits(set.Bits());
  EXPECT_EQ(back, set);
  EXPECT_FALSE(back.Contains(K::kNotes));
  EXPECT_TRUE(back.Contains(K::kControllers));
}

TEST(MessageFilter, MenuNamesInOrder) {
  std::string names;
  // The bar after each name makes a single comparison catch a wrong name, order or count.
  for (const MessageKind k : kAllMessageKinds) names += std::string(MessageKindName(k)) + "|";
  EXPECT_EQ(names, "Notes|Controllers|Program Changes|Pitch Bend and Pressure|System Exclusive|Clock and Real-Time|");
}

}  // namespace
}  // namespace quillon
