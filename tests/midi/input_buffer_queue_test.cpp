// The receive-buffer bookkeeping every input backend uses.

#include "midi/input_buffer_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::midi {
namespace {

// A header wired to its own 16-byte array. The pointer in hdr refers to this very object, so a
// copy would still point at the original's data. No flags are set here, so a test has to call
// Prepare before Add accepts it.
struct Buffer {
  char data[16] = {};
  MidiHdr hdr;
  Buffer() {
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof data;
  }
};

TEST(InputBufferQueueTest, PrepareRefusesHeadersWithoutRoom) {
  char data[4] = {};
  struct Case {
    const char* what;
    char* lpData;
    uint32_t length;
  };
  // Each case breaks just one condition: a null pointer with length 4, then a real array with
  // length 0. A refusal therefore shows that either one alone is enough.
  for (const Case& c : {Case{"no data", nullptr, 4}, Case{"no length", data, 0}}) {
    MidiHdr hdr;
    hdr.lpData = c.lpData;
    hdr.dwBufferLength = c.length;
    EXPECT_EQ(InputBufferQueue::Prepare(&hdr), MMSYSERR_INVALPARAM) << c.what;
    EXPECT_EQ(hdr.dwFlags.load() & MHDR_PREPARED, 0u) << c.what;
    InputBufferQueue queue;
    // The header is unprepared as well, yet the answer is MMSYSERR_INVALPARAM and not
    // MIDIERR_UNPREPARED: missing room outranks the missing flag.
    EXPECT_EQ(queue.Add(&hdr), MMSYSERR_INVALPARAM) << c.what;
    EXPECT_TRUE(queue.Empty()) << c.what;
  }
  EXPECT_EQ(InputBufferQueue::Prepare(nullptr), MMSYSERR_INVALPARAM);
  EXPECT_EQ(InputBufferQueue::Unprepare(nullptr), MMSYSERR_INVALPARAM);
}

TEST(InputBufferQueueTest, OnlyAPreparedHeaderThatIsNotQueuedIsAdded) {
  InputBufferQueue queue;
  Buffer b;
  EXPECT_EQ(queue.Add(&b.hdr), MIDIERR_UNPREPARED);
  EXPECT_TRUE(queue.Empty());
  ASSERT_EQ(InputBufferQueue::Prepare(&b.hdr), MMSYSERR_NOERROR);
  // Leftovers of an earlier use, a byte count of 7 and the done flag. Add has to clear both, or a
  // fresh buffer would look already filled.
  b.hdr.dwBytesRecorded = 7;
  b.hdr.dwFlags.fetch_or(MHDR_DONE);
  ASSERT_EQ(queue.Add(&b.hdr), MMSYSERR_NOERROR);
  // Queued: empty, not done, and neither added again nor unprepared.
  EXPECT_EQ(b.hdr.dwBytesRecorded, 0u);
  // Compared as a whole value, so a leftover MHDR_DONE fails here too.
  EXPECT_EQ(b.hdr.dwFlags.load(), MHDR_PREPARED | MHDR_INQUEUE);
  EXPECT_EQ(queue.Add(&b.hdr), MIDIERR_STILLPLAYING);
  EXPECT_EQ(InputBufferQueue::Unprepare(&b.hdr), MIDIERR_STILLPLAYING);
  EXPECT_FALSE(queue.Empty());  // an input refuses to close now
}

TEST(InputBufferQueueTest, BuffersAreFilledInTheOrderTheyWereQueued) {
  InputBufferQueue queue;
  Buffer a, b, c;
  for (Buffer* x : {&a, &b, &c}) {
    ASSERT_EQ(InputBufferQueue::Prepare(&x->hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(queue.Add(&x->hdr), MMSYSERR_NOERROR);
  }
  MidiHdr* first = queue.TakeNext();
  ASSERT_EQ(first, &a.hdr);
  // Taken, but queued until it is marked done.
  EXPECT_NE(first->dwFlags.load() & MHDR_INQUEUE, 0u);
  InputBufferQueue::MarkDone(first);
  EXPECT_EQ(first->dwFlags.load(), MHDR_PREPARED | MHDR_DONE);
  // Handed back from inside the callback: it goes to the end.
  ASSERT_EQ(queue.Add(first), MMSYSERR_NOERROR);
  // The first header was taken and added again behind the other two, so the order is now b, c, a.
  EXPECT_EQ(queue.TakeNext(), &b.hdr);
  EXPECT_EQ(queue.TakeNext(), &c.hdr);
  EXPECT_EQ(queue.TakeNext(), &a.hdr);
  EXPECT_EQ(queue.TakeNext(), nullptr);
  EXPECT_TRUE(queue.Empty());
}

TEST(InputBufferQueueTest, ResetHandsEveryQueuedBufferBackDoneAndUnpreparable) {
  InputBufferQueue queue;
  Buffer a, b;
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(InputBufferQueue::Prepare(&x->hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(queue.Add(&x->hdr), MMSYSERR_NOERROR);
  }
  const auto returned = queue.TakeAllDone();
  // Copied into a vector so that one comparison covers both the number of headers and their order.
  EXPECT_EQ(std::vector<MidiHdr*>(returned.begin(), returned.end()), (std::vector<MidiHdr*>{&a.hdr, &b.hdr}));
  EXPECT_TRUE(queue.Empty());
  for (Buffer* x : {&a, &b}) {
    EXPECT_EQ(x->hdr.dwFlags.load(), MHDR_PREPARED | MHDR_DONE);
    EXPECT_EQ(x->hdr.dwBytesRecorded, 0u);
    EXPECT_EQ(InputBufferQueue::Unprepare(&x->hdr), MMSYSERR_NOERROR);
    // Unprepare takes away only the prepared flag; the done flag stays until the header is queued
    // again.
    EXPECT_EQ(x->hdr.dwFlags.load(), MHDR_DONE);
  }
  EXPECT_TRUE(queue.TakeAllDone().empty());
}

}  // namespace
}  // namespace quillon::midi
