// The ring and the batches every threaded input shares (DeliveringInPort):
// what a source stages is handed over whole, in order, with one time stamp
// per batch, and what does not fit is counted, never half written.

#include "midi/input_delivery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"

namespace quillon::midi {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Record(uint32_t n, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(n * 31 + i);
  return bytes;
}

TEST(SpscRingTest, StagedRecordsAppearOnlyWhenPublishedWholeAndInOrderAcrossTheWrap) {
  // 256 bytes: the batches below wrap around it many times, records
  // (16-byte header and 1 to 40 bytes) cut at every place.
  SpscRing ring(256);
  SpscRing::Header header{};
  std::vector<uint8_t> bytes;
  uint32_t next = 0;
  for (int round = 0; round < 200; ++round) {
    const uint32_t first = next;
    const uint32_t count = 1 + round % 4;
    for (uint32_t k = 0; k < count; ++k, ++next) {
      const auto record = Record(next, 1 + next % 40);
      ASSERT_TRUE(ring.Stage({static_cast<uint32_t>(record.size()), next, next * 10}, record.data(), record.size()))
          << "record " << next;
    }
    ASSERT_FALSE(ring.Pop(header, bytes)) << "round " << round << ": a staged record was visible";
    ring.Publish();
    for (uint32_t n = first; n < next; ++n) {
      ASSERT_TRUE(ring.Pop(header, bytes)) << "record " << n;
      EXPECT_EQ(header.epoch, n);
      EXPECT_EQ(header.takenNs, n * 10);
      EXPECT_EQ(bytes, Record(n, 1 + n % 40)) << "record " << n;
    }
    ASSERT_FALSE(ring.Pop(header, bytes));
  }
}

TEST(SpscRingTest, ARecordThatDoesNotFitIsRefusedWholeAndFitsOnceTheConsumerMovesOn) {
  SpscRing ring(128);
  const auto record = Record(7, 20);  // 36 bytes with its header: 3 fit
  uint32_t staged = 0;
  while (ring.Stage({20, staged, 0}, record.data(), record.size())) ++staged;
  EXPECT_EQ(staged, 3u);
  ring.Publish();
  SpscRing::Header header{};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ring.Pop(header, bytes));
  EXPECT_EQ(header.epoch, 0u);
  // The room the consumer freed is seen by the producer.
  ASSERT_TRUE(ring.Push({20, 99, 0}, record.data(), record.size()));
  for (uint32_t expected : {1u, 2u, 99u}) {
    ASSERT_TRUE(ring.Pop(header, bytes));
    EXPECT_EQ(header.epoch, expected);
    EXPECT_EQ(bytes, record);
  }
  EXPECT_FALSE(ring.Pop(header, bytes));
}

// A source of our own that hands over batches as JACK's process thread
// does, on the test's thread.
class BatchSource final : public DeliveringInPort {
 public:
  BatchSource(MidiInProc proc, uintptr_t instance) : DeliveringInPort(proc, instance) { MarkOpen(); }
  ~BatchSource() override {
    StopAccepting();
    StopDelivery();
  }
  MMRESULT Close() override { return BuffersQueued() ? MIDIERR_STILLPLAYING : MMSYSERR_NOERROR; }

  // Messages packed as short messages, in one batch; false while stopped.
  bool Batch(const std::vector<uint32_t>& messages) {
    if (!BeginTake()) return false;
    for (const uint32_t m : messages) {
      const uint8_t bytes[3] = {PackedStatus(m), PackedData1(m), PackedData2(m)};
      TakeOne(bytes, sizeof bytes);
    }
    EndTake();
    return true;
  }
};

struct Collector {
  std::mutex mutex;
  std::vector<uint32_t> messages;
  std::vector<uintptr_t> times;
  // What DeliveredInputTakenAt said in the callback, and when it ran.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> taken;
  std::vector<std::chrono::steady_clock::time_point> called;

  static void Proc(InPort*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    auto* self = reinterpret_cast<Collector*>(instance);
    if (msg != MIM_DATA) return;
    std::lock_guard lock(self->mutex);
    self->messages.push_back(static_cast<uint32_t>(param1));
    self->times.push_back(param2);
    self->taken.push_back(DeliveredInputTakenAt());
    self->called.push_back(std::chrono::steady_clock::now());
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
};

bool WaitForCount(Collector& c, size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (c.Count() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<uint32_t> Notes(uint32_t first, uint32_t count) {
  std::vector<uint32_t> notes;
  for (uint32_t i = first; i < first + count; ++i) notes.push_back(PackShortMessage(0x90, i & 0x7F, (i >> 7) & 0x7F));
  return notes;
}

TEST(InputDeliveryTest, BatchesArriveWholeInOrderWithOneTimeStampEach) {
  Collector collector;
  BatchSource source(&Collector::Proc, reinterpret_cast<uintptr_t>(&collector));
  EXPECT_FALSE(source.Batch(Notes(0, 5))) << "a batch before Start is refused";
  ASSERT_EQ(source.Start(), MMSYSERR_NOERROR);
  std::vector<uint32_t> sent;
  // When each batch was handed over: its messages were taken in between.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> handed;
  for (uint32_t batch = 0; batch < 40; ++batch) {
    const auto notes = Notes(batch * 300, 300);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(source.Batch(notes));
    handed.emplace_back(before, std::chrono::steady_clock::now());
    sent.insert(sent.end(), notes.begin(), notes.end());
    if (batch % 10 == 9) std::this_thread::sleep_for(2ms);  // time stamps of batches apart differ
  }
  ASSERT_TRUE(WaitForCount(collector, sent.size()));
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.messages, sent);
  // Outside a callback there is no message being delivered.
  EXPECT_FALSE(DeliveredInputTakenAt());
  for (size_t i = 0; i < collector.times.size(); ++i) {
    ASSERT_TRUE(collector.taken[i]) << "message " << i;
    EXPECT_GE(*collector.taken[i], handed[i / 300].first) << "message " << i;
    EXPECT_LE(*collector.taken[i], handed[i / 300].second) << "message " << i;
    EXPECT_LE(*collector.taken[i], collector.called[i]) << "message " << i;
    if (i % 300 != 0) {
      EXPECT_EQ(collector.times[i], collector.times[i - 1]) << "message " << i << " within a batch";
      EXPECT_EQ(collector.taken[i], collector.taken[i - 1]) << "message " << i << " within a batch";
    }
    if (i > 0) {
      EXPECT_GE(collector.times[i], collector.times[i - 1]) << "message " << i;
    }
  }
  const InputStats stats = source.Stats();
  EXPECT_EQ(stats.received, sent.size());
  EXPECT_EQ(stats.droppedRingFull, 0u);
}

TEST(InputDeliveryTest, ABatchLargerThanTheRingKeepsItsHeadAndCountsTheRestDropped) {
  Collector collector;
  BatchSource source(&Collector::Proc, reinterpret_cast<uintptr_t>(&collector));
  ASSERT_EQ(source.Start(), MMSYSERR_NOERROR);
  // 19 bytes a record: 100,000 short messages take more than the ring's
  // megabyte, and nothing of a batch is delivered before it ends.
  const auto flood = Notes(0, 100000);
  ASSERT_TRUE(source.Batch(flood));
  const InputStats stats = source.Stats();
  EXPECT_GT(stats.droppedRingFull, 0u);
  EXPECT_EQ(stats.received + stats.droppedRingFull, flood.size());
  ASSERT_TRUE(WaitForCount(collector, stats.received));
  // The next batch goes on where the ring has room again.
  ASSERT_TRUE(source.Batch(Notes(500000, 10)));
  ASSERT_TRUE(WaitForCount(collector, stats.received + 10));
  std::lock_guard lock(collector.mutex);
  std::vector<uint32_t> expected(flood.begin(), flood.begin() + static_cast<std::ptrdiff_t>(stats.received));
  const auto tail = Notes(500000, 10);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(collector.messages, expected);
  EXPECT_EQ(source.Stats().droppedRingFull, stats.droppedRingFull);
}

}  // namespace
}  // namespace quillon::midi
