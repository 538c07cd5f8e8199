#include "monitor/incoming_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace quillon {
namespace {

TEST(IncomingLog, ShortMessageLines) {
  using V = std::vector<std::string>;
  const struct {
    int port;
    uint8_t s, d1, d2;
    V lines;
  } cases[] = {
      {0, 0xB0, 7, 100, V{"[#0] B0 07 64 (Controller)"}},
      {2, 0x80, 60, 0, V{"[#2] 80 3C 00 (Note OFF)"}},
      {1, 0x93, 60, 0, V{"[#1] 93 3C 00 (Note OFF)"}},
      {1, 0x93, 60, 1, V{"[#1] 93 3C 01 (Note ON)"}},
      {1, 0x83, 60, 127, V{"[#1] 83 3C 7F (Note OFF)"}},
      {0, 0xA5, 1, 2, V{"[#0] A5 01 02 (PolyPressure)"}},
      {0, 0xC2, 40, 0, V{"[#0] C2 28 00 (PrgChange)"}},
      {0, 0xDF, 10, 0, V{"[#0] DF 0A 00 (ChanPressure)"}},
      {12, 0xE0, 0, 64, V{"[#12] E0 00 40 (PitchBend)"}},
      {0, 0xF8, 0, 0, V{"[#0] F8 00 00 ()"}},
      {0, 0xFF, 0, 0, V{"[#0] FF 00 00 ()"}},
      {0, 0xFE, 0, 0, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortMessageLines(c.port, c.s, c.d1, c.d2), c.lines);
  EXPECT_EQ(FormatMessageLine(0, 0x90, 1, 2, ""), "[#0] 90 01 02 ()");
}

std::vector<std::string> Lines(int port, std::vector<uint8_t> bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), bytes.size());
  s.SetPosition(3);
  auto lines = SysExLines(port, s);
  EXPECT_EQ(s.Position(), 0u);
  return lines;
}

TEST(IncomingLog, SysExLinesAndDeviceReports) {
  using V = std::vector<std::string>;
  const struct {
    std::vector<uint8_t> bytes;
    V lines;
  } cases[] = {
      // A value report: head, bytes, value (no text line at 9 bytes).
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0xF7},
       V{"[#1] (9 Bytes SysEx)", "F0 00 20 04 33 06 05 1A F7 ", "Value: <666>"}},
      // Too short for a value.
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0xF7}, V{"[#1] (7 Bytes SysEx)", "F0 00 20 04 33 06 F7 "}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x7F, 0x7F}, V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 06 7F 7F ", "Value: <16383>"}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x80, 0x00}, V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 06 80 00 ", "Value: <16384>"}},
      // Error reports.
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x00, 0xF7},
       V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 02 00 F7 ", "Error: <0> [ NoErr ]"}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x05, 0xF7},
       V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 02 05 F7 ", "Error: <5> [ CmdErr NotFinalized ]"}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x40, 0xF7},
       V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 02 40 F7 ", "Error: <64> [ ]"}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0xC1, 0xF7},
       V{"[#1] (8 Bytes SysEx)", "F0 00 20 04 33 02 C1 F7 ", "Error: <65> [ CmdErr ]"}},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0xF7},
       V{"[#1] (7 Bytes SysEx)", "F0 00 20 04 33 02 F7 ",
         "Error: <119> [ CmdErr SDcardErr NotFinalized ConfErr UpdateErr ]"}},
      // An error report cut before its flag byte decodes nothing.
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02}, V{"[#1] (6 Bytes SysEx)", "F0 00 20 04 33 02 "}},
      // Text from byte 1 to the last but one, control characters as "#".
      {{0xF0, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x57, 0x6F, 0x72, 0x6C, 0xF7},
       V{"[#1] (12 Bytes SysEx)", "F0 48 65 6C 6C 6F 0D 57 6F 72 6C F7 ", "ASCII: <Hello#Worl>"}},
      // The text line's threshold: 10 bytes without, 11 with.
      {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}, V{"[#1] (10 Bytes SysEx)", "F0 01 02 03 04 05 06 07 08 F7 "}},
      {{0xF0, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0xE9, 0xF7},
       V{"[#1] (11 Bytes SysEx)", "F0 41 42 43 44 45 46 47 48 E9 F7 ", "ASCII: <ABCDEFGH\xC3\xA9>"}},
      // A later block of a long message never matches a report.
      {{0x00, 0x20, 0x04, 0x33, 0x06, 0x01, 0x02, 0x03}, V{"[#1] (8 Bytes SysEx)", "00 20 04 33 06 01 02 03 "}},
      {{}, V{"[#1] (0 Bytes SysEx)", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(1, c.bytes), c.lines);
}

// Several driver threads hand over messages at once, each under the lock
// the handlers share, while the consumer takes them in small chunks: every
// message arrives whole (all of its lines together) and in the order of the
// hand-overs, and only the first hand-over after the consumer found the
// queue empty asks for a wake-up.
TEST(IncomingQueue, MessagesStayWholeAndInOrder) {
  IncomingQueue queue;
  std::mutex handlerLock;
  std::vector<int> order;  // thread of each message, in hand-over order
  std::atomic<int> wakes{0};
  constexpr int kThreads = 4, kMessages = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kMessages; ++b) {
        std::lock_guard lock(handlerLock);
        // A SysEx block of 11 bytes gives three lines: head, bytes, text.
        TMemoryStream s;
        const uint8_t bytes[11] = {0xF0, uint8_t(t), uint8_t(b >> 7), uint8_t(b & 0x7F), 1, 2, 3, 4, 5, 6, 0xF7};
        s.Write(bytes, sizeof bytes);
        order.push_back(t);
        if (queue.Push(SysExEntry(t, s))) ++wakes;
      }
    });
  }
  std::vector<std::string> all;
  std::vector<IncomingEntry> taken;
  int idle = 0;  // takes that found the queue empty: each ends a wake-up
  while (all.size() < size_t(kThreads * kMessages * 3)) {
    taken.clear();
    if (!queue.Take(5, 1 << 20, taken)) {
      ++idle;
      continue;
    }
    EXPECT_LE(taken.size(), 5u);
    for (const IncomingEntry& e : taken) AppendEntryLines(e, all);
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(all.size(), size_t(kThreads * kMessages * 3));
  std::vector<int> next(kThreads, 0);
  for (size_t i = 0; i < all.size(); i += 3) {
    const int t = all[i][2] - '0';
    EXPECT_EQ(t, order[i / 3]);
    char hex[40];
    std::snprintf(hex, sizeof hex, "F0 %02X %02X %02X 01 02 03 04 05 06 F7 ", t, next[t] >> 7, next[t] & 0x7F);
    EXPECT_EQ(all[i], "[#" + std::to_string(t) + "] (11 Bytes SysEx)");
    EXPECT_EQ(all[i + 1], hex);
    EXPECT_TRUE(all[i + 2].rfind("ASCII: <", 0) == 0) << all[i + 2];
    ++next[t];
  }
  EXPECT_LE(wakes.load(), idle + 1);

  queue.Close();
  EXPECT_TRUE(queue.Closed());
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0xB0, 1, 2)));
  taken.clear();
  EXPECT_FALSE(queue.Take(10, 10, taken));
  EXPECT_TRUE(taken.empty());
}

// The wake-up stays pending while the consumer takes part of what waits;
// only a take that finds the queue empty ends it. A chunk holds at least one
// entry, at most the given number, and more than one only while their
// SysEx bytes fit the given size.
TEST(IncomingQueue, ChunksAndTheWakeUp) {
  IncomingQueue queue;
  auto sysex = [](size_t n) {
    TMemoryStream s;
    std::vector<uint8_t> b(n, 0x11);
    s.Write(b.data(), b.size());
    return SysExEntry(1, s);
  };
  EXPECT_TRUE(queue.Push(ShortEntry(0, 0x90, 60, 1)));
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0x90, 61, 1)));
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0x90, 62, 1)));
  EXPECT_FALSE(queue.Push(sysex(3000)));
  EXPECT_FALSE(queue.Push(sysex(2000)));
  EXPECT_FALSE(queue.Push(sysex(9000)));
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0x80, 60, 0)));

  std::vector<IncomingEntry> out;
  auto take = [&](size_t entries, size_t bytes) {
    out.clear();
    const bool any = queue.Take(entries, bytes, out);
    std::vector<size_t> sizes;
    for (const IncomingEntry& e : out) sizes.push_back(e.sysex ? e.bytes.size() : e.data1);
    EXPECT_EQ(any, !out.empty());
    return sizes;
  };
  using Z = std::vector<size_t>;
  EXPECT_EQ(take(2, 4096), (Z{60, 61}));
  EXPECT_EQ(take(10, 4096), (Z{62, 3000}));  // 2000 more would pass 4096
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0x90, 63, 1)));  // still pending
  EXPECT_EQ(take(10, 4096), (Z{2000}));
  EXPECT_EQ(take(10, 4096), (Z{9000}));  // too large, comes alone
  EXPECT_EQ(take(10, 4096), (Z{60, 63}));
  EXPECT_EQ(take(10, 4096), Z{});  // empty: the wake-up is over
  EXPECT_TRUE(queue.Push(ShortEntry(0, 0x90, 64, 1)));
  EXPECT_FALSE(queue.Push(ShortEntry(0, 0x90, 65, 1)));
}

// An entry keeps what the driver delivered and when; its lines are those of
// the message (none for active sensing), formed when asked for.
TEST(IncomingQueue, EntriesFormTheMessagesLines) {
  const auto before = std::chrono::steady_clock::now();
  const IncomingEntry shortOne = ShortEntry(3, 0xB0, 7, 100);
  EXPECT_GE(shortOne.arrived, before);
  EXPECT_LE(shortOne.arrived, std::chrono::steady_clock::now());
  std::vector<std::string> lines;
  AppendEntryLines(shortOne, lines);
  AppendEntryLines(ShortEntry(3, 0xFE, 0, 0), lines);
  EXPECT_EQ(lines, ShortMessageLines(3, 0xB0, 7, 100));

  TMemoryStream s;
  const std::vector<uint8_t> report = {0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x05, 0xF7};
  s.Write(report.data(), report.size());
  s.SetPosition(0);
  const IncomingEntry block = SysExEntry(2, s);
  EXPECT_TRUE(block.sysex);
  EXPECT_EQ(block.bytes, report);
  lines.clear();
  AppendEntryLines(block, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"[#2] (8 Bytes SysEx)", "F0 00 20 04 33 02 05 F7 ",
                                             "Error: <5> [ CmdErr NotFinalized ]"}));
}

}  // namespace
}  // namespace quillon
