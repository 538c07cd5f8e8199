/*
 * Checks the parts of the Link Test that need no port, thread or driver. Sequence numbers are
 * turned into short messages and back, and a batch then uses such numbers to count what was lost,
 * doubled or late. SysEx messages of a known pattern are cut into blocks and compared as they are
 * joined again. The last test checks the latency figures on samples whose results can be worked
 * out by hand.
 */
#include "linktest/link_messages.h"

#include <gtest/gtest.h>

#include <set>

#include "linktest/link_batch.h"
#include "linktest/link_result.h"

namespace quillon::linktest {
namespace {

// Every sequence number makes a valid Note Off or Control Change that
// drivers leave alone, and reads back as itself.
TEST(LinkMessages, EverySequenceNumberIsAValidMessageThatReadsBack) {
  std::set<uint8_t> controllers;
  for (uint32_t s = 0; s < kSequenceCount; ++s) {
    const ShortMessage m = EncodeSequence(s);
    // ASSERT stops at the first bad number; a broken encoding would otherwise report a failure for
    // nearly every pass of the loop.
    ASSERT_LT(m.data1, 0x80) << s;
    ASSERT_LT(m.data2, 0x80) << s;
    const uint8_t kind = m.status & 0xF0;
    ASSERT_TRUE(kind == 0x80 || kind == 0xB0) << s;
    if (kind == 0xB0) controllers.insert(m.data1);
    ASSERT_EQ(DecodeSequence(m.status, m.data1, m.data2), s) << s;
  }
  EXPECT_EQ(controllers.size(), 64u);
  // In the MIDI standard these controllers have side effects: bank select (0, 32), data entry and
  // its steps (6, 38, 96, 97), parameter selection (98 to 101) and channel mode (120 to 127).
  // Sending them could change the state of a receiver.
  for (const int special : {0, 6, 32, 38, 96, 97, 98, 99, 100, 101, 120, 121, 122, 123, 124, 125, 126, 127}) {
    EXPECT_EQ(controllers.count(static_cast<uint8_t>(special)), 0u) << special;
  }
  // Numbers wrap round at kSequenceCount, so a long run can keep counting upwards.
  EXPECT_EQ(EncodeSequence(kSequenceCount + 5), EncodeSequence(5));
}

TEST(LinkMessages, MessagesOfOthersAreNotOurs) {
  const ShortMessage others[] = {
      {0x90, 60, 100},  // Note On
      {0x90, 60, 0},    // Note On velocity 0
      {0xB0, 7, 100},   // a controller not used
      {0xB0, 123, 0},   // channel mode
      {0x80, 60, 64},   // a Note Off velocity above the 6 bits used
      {0xC0, 5, 0},     // Program Change
      {0xE0, 0, 64},    // Pitch Bend
      {0xF8, 0, 0},     // Clock
  };
  // The bytes are cast to int because a stream would print a uint8_t as a character.
  for (const ShortMessage& m : others) {
    EXPECT_EQ(DecodeSequence(m.status, m.data1, m.data2), std::nullopt) << int(m.status) << " " << int(m.data1);
  }
}

TEST(LinkMessages, LadderSizesAndPattern) {
  // Sizes grow fourfold up to 16384 and then double. A ceiling that is itself a step is included,
  // as 4096 is; one between steps stops at the step below, and one under 16 gives no steps.
  EXPECT_EQ(LadderSizes(4096), (std::vector<size_t>{16, 64, 256, 1024, 4096}));
  EXPECT_EQ(LadderSizes(100000), (std::vector<size_t>{16, 64, 256, 1024, 4096, 16384, 32768, 65536}));
  EXPECT_EQ(LadderSizes(10), std::vector<size_t>{});
  // Data bytes count from 0 to 127 and start again, so byte i between the two ends holds (i - 1) %
  // 128: index 128 gives 127 and index 129 gives 0.
  const std::vector<uint8_t> m = LadderMessage(300);
  EXPECT_EQ(m.front(), 0xF0);
  EXPECT_EQ(m.back(), 0xF7);
  EXPECT_EQ(m[1], 0x00);
  EXPECT_EQ(m[128], 0x7F);
  EXPECT_EQ(m[129], 0x00);
}

// Arrivals against a batch of ten: the counts and the first position of
// each fault.
TEST(LinkBatch, CountsLossesDuplicatesAndReorders) {
  const struct {
    const char* what;
    std::vector<size_t> arrivals;  // message positions (0-based) in the order they came
    // Positions are 0-based in arrivals but count from 1 in the results, where 0 means none. In
    // "one late by five", index 1 comes after index 6: message 2 is reordered, after message 7.
    // Only the late message counts, not the five that overtook it.
    size_t lost, firstLost, duplicated, firstDuplicated, reordered, firstReordered, after;
  } cases[] = {
      {"all in order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, 0, 0, 0, 0, 0},
      {"two lost", {0, 1, 2, 4, 5, 6, 7, 8}, 2, 4, 0, 0, 0, 0, 0},
      {"two swapped", {0, 1, 2, 4, 3, 5, 6, 7, 8, 9}, 0, 0, 0, 0, 1, 4, 5},
      {"one late by five", {0, 2, 3, 4, 5, 6, 1, 7, 8, 9}, 0, 0, 0, 0, 1, 2, 7},
      {"one twice", {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}, 0, 0, 1, 4, 0, 0, 0},
  };
  const Clock::time_point t0 = Clock::now();
  for (const auto& c : cases) {
    ShortBatch batch;
    // The first three messages take the last three sequence numbers, and the other seven go on
    // from 0.
    batch.Begin(kSequenceCount - 3, 10);  // across the wrap of the numbers
    for (int k = 0; k < 10; ++k) batch.MarkSent(t0 + std::chrono::microseconds(k));
    for (const size_t k : c.arrivals) EXPECT_TRUE(batch.Arrived(batch.SequenceOf(k), t0, t0)) << c.what;
    // Index 10 is one past the batch. It must be turned away without touching the counts checked
    // next.
    EXPECT_FALSE(batch.Arrived(batch.SequenceOf(10), t0, t0)) << c.what << ": not of the batch";
    EXPECT_EQ(batch.Lost(), c.lost) << c.what;
    EXPECT_EQ(batch.FirstLost(), c.firstLost) << c.what;
    EXPECT_EQ(batch.Duplicated(), c.duplicated) << c.what;
    EXPECT_EQ(batch.FirstDuplicated(), c.firstDuplicated) << c.what;
    EXPECT_EQ(batch.Reordered(), c.reordered) << c.what;
    EXPECT_EQ(batch.FirstReordered(), c.firstReordered) << c.what;
    EXPECT_EQ(batch.ReorderedAfter(), c.after) << c.what;
  }
}

// A SysEx message of 300 bytes in blocks, as inputs deliver it.
TEST(LinkBatch, SysExBlocksAreJoinedAndCompared) {
  const std::vector<uint8_t> sent = LadderMessage(300);
  // Feeds the bytes in pieces of the given size, the last one shorter: 300 bytes in blocks of 128
  // arrive as 128, 128 and 44.
  const auto check = [&](std::vector<uint8_t> got, size_t block) {
    SysExCheck c;
    c.Begin(sent.size());
    for (size_t i = 0; i < got.size(); i += block) {
      c.Block(got.data() + i, std::min(block, got.size() - i), Clock::now());
    }
    return c;
  };
  SysExCheck whole = check(sent, 128);
  EXPECT_TRUE(whole.Whole());
  EXPECT_EQ(whole.FirstDifference(), std::nullopt);

  std::vector<uint8_t> changed = sent;
  // Index 217 lies in the third block of 100, so the reported position must count over the whole
  // message, not within a block. The flipped bit leaves a valid data byte, so the message still
  // ends normally.
  changed[217] ^= 0x01;
  SysExCheck differs = check(changed, 100);
  EXPECT_TRUE(differs.Ended());
  EXPECT_FALSE(differs.Whole());
  EXPECT_EQ(differs.FirstDifference(), 217u);

  SysExCheck cut = check(std::vector<uint8_t>(sent.begin(), sent.begin() + 200), 64);
  EXPECT_FALSE(cut.Ended());
  EXPECT_EQ(cut.ReceivedBytes(), 200u);
  // All 200 bytes that came are right, so the first difference is the first missing byte.
  EXPECT_EQ(cut.FirstDifference(), 200u);

  std::vector<uint8_t> shortened(sent.begin(), sent.begin() + 150);
  // The early end byte sits at index 150, where a data byte was due: the message has ended but is
  // not whole.
  shortened.push_back(0xF7);
  SysExCheck ended = check(shortened, 2048);
  EXPECT_TRUE(ended.Ended());
  EXPECT_FALSE(ended.Whole());
  EXPECT_EQ(ended.FirstDifference(), 150u);
}

TEST(LinkResult, LatencyFiguresByNearestRank) {
  std::vector<int64_t> samples;
  for (int64_t v = 100; v >= 1; --v) samples.push_back(v * 10);  // 10 .. 1000 us, in any order
  const LatencyStats s = SummarizeLatency(samples);
  EXPECT_EQ(s.samples, 100u);
  EXPECT_EQ(s.minUs, 10);
  // Nearest rank picks a real sample: the median of 100 is the 50th smallest, 500, not the
  // midpoint 505; p95 is the 95th, 950.
  EXPECT_EQ(s.medianUs, 500);
  EXPECT_EQ(s.p95Us, 950);
  EXPECT_EQ(s.p99Us, 990);
  EXPECT_EQ(s.maxUs, 1000);
  // This divides by the number of samples: 10 * sqrt((100 * 100 - 1) / 12) is 288.66. Dividing by
  // one less would give about 290.11.
  EXPECT_NEAR(s.stddevUs, 288.66, 0.01);
  const LatencyStats one = SummarizeLatency({42});
  EXPECT_EQ(one.medianUs, 42);
  EXPECT_EQ(one.p99Us, 42);
  EXPECT_EQ(one.stddevUs, 0);
  EXPECT_EQ(SummarizeLatency({}).samples, 0u);
}

}  // namespace
}  // namespace quillon::linktest
