#include "monitor/received_sysex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quillon {
namespace {

// Message `id`: F0, the id, filler, F7; `size` bytes in all (3 at least).
SysExMessage Message(uint8_t id, size_t size) {
  SysExMessage m(size, 0x11);
  m.front() = 0xF0;
  m[1] = id;
  m.back() = 0xF7;
  return m;
}

void Feed(ReceivedSysEx& store, const SysExMessage& m) { store.Feed(m.data(), m.size()); }

TEST(ReceivedSysEx, KeepsTheNewestWholeWithinTheBudget) {
  using Sizes = std::vector<size_t>;
  using Ids = std::vector<uint8_t>;
  const struct {
    const char* what;
    size_t maxBytes;
    Sizes sizes;  // message i + 1 has sizes[i] bytes
    Ids kept;
    uint64_t droppedMessages, droppedBytes;
  } cases[] = {
      {"no limit", 0, Sizes(20, 1000), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0, 0},
      {"at the budget", 100, Sizes(10, 10), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0},
      {"past it: down to the budget less a tenth", 100, Sizes(11, 10), {3, 4, 5, 6, 7, 8, 9, 10, 11}, 2, 20},
      {"within again, then past it once more", 100, Sizes(13, 10), {5, 6, 7, 8, 9, 10, 11, 12, 13}, 4, 40},
      {"a large one pushes out several", 100, {20, 20, 20, 20, 50}, {3, 4, 5}, 2, 40},
      {"one larger than the budget stays whole", 100, {10, 10, 10, 250}, {4}, 3, 30},
      {"and goes when a newer one comes", 100, {10, 10, 10, 250, 10}, {5}, 4, 280},
      {"a budget of one byte keeps the newest", 1, {5, 5, 5}, {3}, 2, 10},
  };
  for (const auto& c : cases) {
    ReceivedSysEx store(c.maxBytes);
    for (size_t i = 0; i < c.sizes.size(); ++i) Feed(store, Message(static_cast<uint8_t>(i + 1), c.sizes[i]));
    std::vector<SysExMessage> expected;
    size_t bytes = 0;
    for (uint8_t id : c.kept) {
      expected.push_back(Message(id, c.sizes[id - 1]));
      bytes += expected.back().size();
    }
    EXPECT_EQ(store.messages(), expected) << c.what;
    EXPECT_EQ(store.bytes(), bytes) << c.what;
    EXPECT_EQ(store.droppedMessages(), c.droppedMessages) << c.what;
    EXPECT_EQ(store.droppedBytes(), c.droppedBytes) << c.what;
  }
}

TEST(ReceivedSysEx, JoinsTheBlocksOfAMessage) {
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
    ReceivedSysEx store;
    for (const SysExMessage& b : c.blocks) store.Feed(b.data(), b.size());
    EXPECT_EQ(store.messages(), c.kept) << c.what;
  }
}

// A message in blocks counts when it is complete, and as a whole.
TEST(ReceivedSysEx, AMessageInBlocksLargerThanTheBudgetStaysWhole) {
  ReceivedSysEx store(100);
  Feed(store, Message(1, 40));
  Feed(store, Message(2, 40));
  SysExMessage big = Message(3, 300);
  for (size_t at = 0; at < big.size(); at += 64) {
    const size_t n = std::min<size_t>(64, big.size() - at);
    store.Feed(big.data() + at, n);
    if (at + n < big.size()) {
      EXPECT_EQ(store.messages().size(), 2u);
    }
  }
  EXPECT_EQ(store.messages(), std::vector<SysExMessage>{big});
  EXPECT_EQ(store.droppedMessages(), 2u);
}

TEST(ReceivedSysEx, ALowerBudgetAppliesAtOnceAndClearForgetsAll) {
  ReceivedSysEx store(0);
  for (uint8_t id = 1; id <= 10; ++id) Feed(store, Message(id, 100));
  EXPECT_EQ(store.DroppedNotice(), "");
  store.SetMaxBytes(500);
  // Down to the new budget less a tenth.
  EXPECT_EQ(store.messages(), (std::vector<SysExMessage>{Message(7, 100), Message(8, 100), Message(9, 100),
                                                         Message(10, 100)}));
  EXPECT_EQ(store.DroppedNotice(),
            "### 6 older SysEx messages (600 bytes) were dropped to keep the received SysEx within 500 bytes; "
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
  store.Feed(end, sizeof end);
  EXPECT_TRUE(store.messages().empty());
}

}  // namespace
}  // namespace quillon
