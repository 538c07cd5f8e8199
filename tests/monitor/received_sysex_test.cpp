/*
 * Feeds SysEx messages, whole or in blocks, to a ReceivedSysExStore and checks what it keeps. The
 * store joins blocks from F0 to F7, and a completed message counts against a memory budget,
 * overhead included. Passing the budget drops the oldest messages until the rest fit in nine
 * tenths of it, but the newest stays whatever its size. A budget of 0 means no limit.
 */
#include "monitor/received_sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quillon {
namespace {

constexpr size_t kOverhead = ReceivedSysExStore::kOverheadPerMessage;

// Message `id`: F0, the id, filler, F7, taking `cost` bytes of memory when
// kept (its bytes and the overhead).
SysExMessage Message(uint8_t id, size_t cost) {
  // The cost must exceed kOverhead by at least 3: with 2 the closing F7 would overwrite the id,
  // and below kOverhead the unsigned subtraction would wrap to a huge size.
  SysExMessage m(cost - kOverhead, 0x11);
  m.front() = 0xF0;
  m[1] = id;
  m.back() = 0xF7;
  return m;
}

void Feed(ReceivedSysExStore& store, const SysExMessage& m) { store.Feed(m.data(), m.size()); }

// The oldest messages go: messages 1 .. firstKept - 1, the rest stay.
TEST(ReceivedSysExStore, KeepsTheNewestWholeWithinTheBudget) {
  using Costs = std::vector<size_t>;
  // Trimming starts only above 1000 and then goes down to 900: eleven messages of 100 make 1100,
  // so two go and message 3 is the oldest left. The twelfth brings the total back to exactly 1000,
  // and the thirteenth drops two more. With 800 held, one of 500 makes 1300, so two of 200 must
  // go.
  const struct {
    const char* what;
    size_t maxBytes;
    Costs costs;  // message i + 1 costs costs[i]
    size_t firstKept;
  } cases[] = {
      {"no limit", 0, Costs(20, 1000), 1},
      {"at the budget", 1000, Costs(10, 100), 1},
      {"past it: down to the budget less a tenth", 1000, Costs(11, 100), 3},
      {"within again, then past it once more", 1000, Costs(13, 100), 5},
      {"a large one pushes out several", 1000, {200, 200, 200, 200, 500}, 3},
      {"one larger than the budget stays whole", 1000, {100, 100, 100, 2500}, 4},
      {"and goes when a newer one comes", 1000, {100, 100, 100, 2500, 100}, 5},
      {"a budget of one byte keeps the newest", 1, {50, 50, 50}, 3},
  };
  for (const auto& c : cases) {
    ReceivedSysExStore store(c.maxBytes);
    for (size_t i = 0; i < c.costs.size(); ++i) Feed(store, Message(static_cast<uint8_t>(i + 1), c.costs[i]));
    std::vector<SysExMessage> expected;
    size_t cost = 0;
    for (size_t id = c.firstKept; id <= c.costs.size(); ++id) {
      expected.push_back(Message(static_cast<uint8_t>(id), c.costs[id - 1]));
      cost += c.costs[id - 1];
    }
    uint64_t droppedBytes = 0;
    // The dropped count is of message bytes alone, while bytes() includes the overhead of the
    // messages kept.
    for (size_t id = 1; id < c.firstKept; ++id) droppedBytes += c.costs[id - 1] - kOverhead;
    EXPECT_EQ(store.messages(), expected) << c.what;
    EXPECT_EQ(store.bytes(), cost) << c.what;
    EXPECT_EQ(store.droppedMessages(), c.firstKept - 1) << c.what;
    EXPECT_EQ(store.droppedBytes(), droppedBytes) << c.what;
  }
}

// A flood of short messages is held to the budget by what they take, not
// only by their bytes.
TEST(ReceivedSysExStore, ShortMessagesCountTheirOverhead) {
  const size_t budget = 100'000;
  ReceivedSysExStore store(budget);
  const SysExMessage tiny = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  for (int i = 0; i < 100'000; ++i) Feed(store, tiny);
  EXPECT_LE(store.messages().size() * (tiny.size() + sizeof(SysExMessage)), budget);
  // The lower bound catches a store that drops far too much, which the check above would pass.
  EXPECT_GT(store.messages().size(), budget / (tiny.size() + kOverhead) / 2);
}

TEST(ReceivedSysExStore, JoinsTheBlocksOfAMessage) {
  using Blocks = std::vector<SysExMessage>;
  const struct {
    const char* what;
    Blocks blocks;
    std::vector<SysExMessage> kept;
  } cases[] = {
      {"one message in two blocks", {{0xF0, 0x11, 0x22}, {0x33, 0xF7}}, {{0xF0, 0x11, 0x22, 0x33, 0xF7}}},
      {"in three blocks", {{0xF0, 0x01}, {0x02}, {0x03, 0xF7}}, {{0xF0, 0x01, 0x02, 0x03, 0xF7}}},
      {"a part without its beginning", {{0x33, 0xF7}}, {}},
      {"a message left without its F7", {{0xF0, 0x01}, {0xF0, 0x02, 0xF7}}, {{0xF0, 0x02, 0xF7}}},
      {"a part after a complete message", {{0xF0, 0x01, 0xF7}, {0x02, 0xF7}}, {{0xF0, 0x01, 0xF7}}},
      {"an empty block", {{}, {0xF0, 0x05, 0xF7}, {}}, {{0xF0, 0x05, 0xF7}}},
  };
  for (const auto& c : cases) {
    ReceivedSysExStore store;
    // data() of an empty vector may be null, so Feed has to accept a null pointer with size 0.
    for (const SysExMessage& b : c.blocks) store.Feed(b.data(), b.size());
    EXPECT_EQ(store.messages(), c.kept) << c.what;
  }
}

// A message in blocks counts when it is complete, and as a whole.
TEST(ReceivedSysExStore, AMessageInBlocksLargerThanTheBudgetStaysWhole) {
  ReceivedSysExStore store(1000);
  Feed(store, Message(1, 400));
  Feed(store, Message(2, 400));
  const SysExMessage big = Message(3, 3000);
  for (size_t at = 0; at < big.size(); at += 64) {
    const size_t n = std::min<size_t>(64, big.size() - at);
    store.Feed(big.data() + at, n);
    // Until its F7 arrives the message neither counts nor pushes anything out, even once its
    // blocks pass 1000 bytes.
    if (at + n < big.size()) {
      EXPECT_EQ(store.messages().size(), 2u);
    }
  }
  EXPECT_EQ(store.messages(), std::vector<SysExMessage>{big});
  EXPECT_EQ(store.bytes(), 3000u);
  EXPECT_EQ(store.droppedMessages(), 2u);
}

TEST(ReceivedSysExStore, ALowerBudgetAppliesAtOnceAndClearForgetsAll) {
  ReceivedSysExStore store(0);
  for (uint8_t id = 1; id <= 10; ++id) Feed(store, Message(id, 100));
  EXPECT_EQ(store.DroppedNotice(), "");
  // No new message is needed to set off the trimming. The target is 450, so four messages of 100
  // fit and six go.
  store.SetMaxBytes(500);
  // Down to the new budget less a tenth.
  EXPECT_EQ(store.messages(), (std::vector<SysExMessage>{Message(7, 100), Message(8, 100), Message(9, 100),
                                                         Message(10, 100)}));
  EXPECT_EQ(store.DroppedNotice(), "### 6 older SysEx messages (" + std::to_string(6 * (100 - kOverhead)) +
                                       " bytes) were dropped to keep the received SysEx within 500 bytes; "
                                       "the file holds the newest 4");
  store.Clear();
  EXPECT_TRUE(store.messages().empty());
  EXPECT_EQ(store.bytes(), 0u);
  EXPECT_EQ(store.DroppedNotice(), "");
  // A part after Clear has no beginning any more.
  const uint8_t begin[] = {0xF0, 0x01};
  const uint8_t end[] = {0x02, 0xF7};
  store.Feed(begin, sizeof begin);
  store.Clear();
  // Without the Clear in between, the two parts would join into F0 01 02 F7.
  store.Feed(end, sizeof end);
  EXPECT_TRUE(store.messages().empty());
}

}  // namespace
}  // namespace quillon
