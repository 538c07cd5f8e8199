#include "midi/in_process_out_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/loopback/loopback_backend.h"
#include "midi/midi_bytes.h"
#include "midi/simulator/simulator_backend.h"

namespace quillon {
namespace {

using namespace quillon::midi;
using Clock = std::chrono::steady_clock;

// A device that keeps what it was given and answers as told.
struct RecordingSink final : InProcessOutSink {
  MMRESULT takeAnswer = MMSYSERR_NOERROR;
  MMRESULT drainAnswer = MMSYSERR_NOERROR;
  std::vector<InProcessMessage> taken;
  std::vector<std::string> calls;

  MMRESULT Take(InProcessMessage&& message) override {
    calls.push_back("take");
    if (takeAnswer == MMSYSERR_NOERROR) taken.push_back(std::move(message));
    return takeAnswer;
  }
  MMRESULT Drain() override {
    calls.push_back("drain");
    return drainAnswer;
  }
  void ReleaseOut() override { calls.push_back("release"); }
};

// A long-message header over `bytes`, prepared unless told otherwise.
struct Header {
  explicit Header(std::vector<char> data, bool prepared = true) : bytes(std::move(data)) {
    hdr.lpData = bytes.data();
    hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
    if (prepared) hdr.dwFlags.store(MHDR_PREPARED);
  }
  std::vector<char> bytes;
  MidiHdr hdr;
};

class InProcessOutPortTest : public ::testing::Test {
 protected:
  static constexpr size_t kLimit = 8;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::unique_ptr<InProcessOutPort> port_ =
      std::make_unique<InProcessOutPort>(sink_, SysExLimit{kLimit, "the test device takes"});
};

TEST_F(InProcessOutPortTest, ShortMessagesCarryOnlyTheBytesTheirStatusCallsFor) {
  const struct {
    uint32_t sent;
    MMRESULT result;
    uint32_t taken;  // when accepted
  } cases[] = {
      {0x00403C90, MMSYSERR_NOERROR, 0x00403C90},  // note on: three bytes
      {0x7F6305C0, MMSYSERR_NOERROR, 0x000005C0},  // program change: two
      {0x000201FE, MMSYSERR_NOERROR, 0x000000FE},  // active sensing: one
      {0x000102F2, MMSYSERR_NOERROR, 0x000102F2},  // song position: three
      {0x00000140, MMSYSERR_INVALPARAM, 0},        // a data byte as status
      {0x000001F0, MMSYSERR_INVALPARAM, 0},        // SysEx is not short
      {0x000001F5, MMSYSERR_INVALPARAM, 0},        // undefined
  };
  for (const auto& c : cases) {
    sink_->taken.clear();
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(port_->ShortMsg(c.sent), c.result) << std::hex << c.sent;
    const Clock::time_point after = Clock::now();
    if (c.result != MMSYSERR_NOERROR) {
      EXPECT_TRUE(sink_->taken.empty()) << std::hex << c.sent;
      continue;
    }
    ASSERT_EQ(sink_->taken.size(), 1u) << std::hex << c.sent;
    const InProcessMessage& m = sink_->taken[0];
    EXPECT_FALSE(m.isSysEx);
    EXPECT_EQ(m.shortMessage, c.taken) << std::hex << c.sent;
    EXPECT_TRUE(m.arrival >= before && m.arrival <= after);
  }
}

// The bytes are copied, so the header is done as soon as the device took
// them; a device without room answers "busy" and the header stays not done.
TEST_F(InProcessOutPortTest, LongMessagesAreCopiedAndDoneWhenTaken) {
  Header header({'\xF0', 1, 2, 3, 4, 5, 6, '\xF7'});  // exactly the limit
  ASSERT_EQ(port_->LongMsg(&header.hdr), MMSYSERR_NOERROR);
  EXPECT_NE(header.hdr.dwFlags.load() & MHDR_DONE, 0u);
  ASSERT_EQ(sink_->taken.size(), 1u);
  EXPECT_TRUE(sink_->taken[0].isSysEx);
  EXPECT_EQ(sink_->taken[0].sysex, (std::vector<uint8_t>{0xF0, 1, 2, 3, 4, 5, 6, 0xF7}));
  header.bytes[1] = 9;  // the sender's buffer is its own again
  EXPECT_EQ(sink_->taken[0].sysex[1], 1);

  sink_->takeAnswer = MIDIERR_NOTREADY;
  Header busy({'\xF0', '\xF7'});
  EXPECT_EQ(port_->LongMsg(&busy.hdr), MIDIERR_NOTREADY);
  EXPECT_EQ(busy.hdr.dwFlags.load() & MHDR_DONE, 0u);
  EXPECT_EQ(port_->LastErrorText(), "");
  EXPECT_EQ(port_->ShortMsg(0x00403C90), MIDIERR_NOTREADY);
}

// What the port refuses never reaches the device; the too-long refusal
// names the size and the limit in the device's words, and every later
// refusal answers for itself (no stale text).
TEST_F(InProcessOutPortTest, RefusalsAnswerTheirCodeAndText) {
  Header unprepared(std::vector<char>(4, '\x01'), false);
  Header tooLong(std::vector<char>(kLimit + 1, '\x01'));
  Header fine(std::vector<char>(2, '\x01'));
  const struct {
    const char* what;
    std::function<MMRESULT()> send;
    MMRESULT result;
    std::string text;
  } cases[] = {
      {"too long", [&] { return port_->LongMsg(&tooLong.hdr); }, QMIDIERR_TOOLONG,
       "SysEx of 9 bytes, the test device takes at most 8"},
      {"unprepared header", [&] { return port_->LongMsg(&unprepared.hdr); }, MIDIERR_UNPREPARED, ""},
      {"too long again", [&] { return port_->LongMsg(&tooLong.hdr); }, QMIDIERR_TOOLONG,
       "SysEx of 9 bytes, the test device takes at most 8"},
      {"no header", [&] { return port_->LongMsg(nullptr); }, MMSYSERR_INVALPARAM, ""},
      {"too long, then a bad status", [&] {
         port_->LongMsg(&tooLong.hdr);
         return port_->ShortMsg(0x40);
       },
       MMSYSERR_INVALPARAM, ""},
      {"short message after close", [&] {
         port_->Close();
         return port_->ShortMsg(0x00403C90);
       },
       MMSYSERR_INVALHANDLE, ""},
      {"long message after close", [&] { return port_->LongMsg(&fine.hdr); }, MMSYSERR_INVALHANDLE, ""},
      {"too long after close", [&] { return port_->LongMsg(&tooLong.hdr); }, MMSYSERR_INVALHANDLE, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), c.result) << c.what;
    EXPECT_EQ(port_->LastErrorText(), c.text) << c.what;
  }
  EXPECT_EQ(std::count(sink_->calls.begin(), sink_->calls.end(), "take"), 0);
  EXPECT_EQ(unprepared.hdr.dwFlags.load() & MHDR_DONE, 0u);
  EXPECT_EQ(tooLong.hdr.dwFlags.load() & MHDR_DONE, 0u);
}

// Close drains the device, then lets it forget the output, once; its answer
// is the drain's. The destructor closes a port still open.
TEST_F(InProcessOutPortTest, CloseDrainsThenReleasesOnce) {
  sink_->drainAnswer = MIDIERR_STILLPLAYING;
  EXPECT_EQ(port_->Close(), MIDIERR_STILLPLAYING);
  EXPECT_EQ(port_->Close(), MMSYSERR_NOERROR);
  port_.reset();
  EXPECT_EQ(sink_->calls, (std::vector<std::string>{"drain", "release"}));

  sink_->calls.clear();
  auto open = std::make_unique<InProcessOutPort>(sink_, SysExLimit{kLimit, ""});
  open.reset();
  EXPECT_EQ(sink_->calls, (std::vector<std::string>{"drain", "release"}));
}

// --- The loopback and the simulated device through the shared port ---

struct InProcessDevice {
  const char* name;
  std::function<std::unique_ptr<Backend>()> make;
  size_t maxSysEx;
  std::string tooLongText;  // for a message one byte over
};

class InProcessOutputs : public ::testing::TestWithParam<InProcessDevice> {};

// Each keeps its own limit and words; a message of exactly the limit goes.
TEST_P(InProcessOutputs, RefuseSysExOverTheirLimitInTheirWords) {
  const InProcessDevice& d = GetParam();
  std::unique_ptr<Backend> backend = d.make();
  std::unique_ptr<OutPort> out;
  ASSERT_EQ(backend->OutOpen(0, out), MMSYSERR_NOERROR);
  std::vector<char> bytes(d.maxSysEx + 1, '\x01');
  bytes.front() = '\xF0';
  MidiHdr hdr;
  hdr.lpData = bytes.data();
  hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(out->LongMsg(&hdr), MIDIERR_UNPREPARED);
  ASSERT_EQ(out->PrepareHeader(&hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(out->LongMsg(&hdr), QMIDIERR_TOOLONG);
  EXPECT_EQ(out->LastErrorText(), d.tooLongText);
  EXPECT_EQ(hdr.dwFlags.load() & MHDR_DONE, 0u);
  hdr.dwBufferLength = static_cast<uint32_t>(d.maxSysEx);
  bytes[d.maxSysEx - 1] = '\xF7';
  EXPECT_EQ(out->LongMsg(&hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(out->LastErrorText(), "");
  EXPECT_NE(hdr.dwFlags.load() & MHDR_DONE, 0u);
  EXPECT_EQ(out->UnprepareHeader(&hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(out->Close(), MMSYSERR_NOERROR);
}

// One output at a time; a closed port refuses to send, even while another
// port has the device.
TEST_P(InProcessOutputs, OneOutputAtATimeAndAClosedPortSendsNothing) {
  std::unique_ptr<Backend> backend = GetParam().make();
  std::unique_ptr<OutPort> first, second;
  ASSERT_EQ(backend->OutOpen(0, first), MMSYSERR_NOERROR);
  EXPECT_EQ(backend->OutOpen(0, second), MMSYSERR_ALLOCATED);
  EXPECT_EQ(first->ShortMsg(0x00403C90), MMSYSERR_NOERROR);
  EXPECT_EQ(first->Close(), MMSYSERR_NOERROR);
  ASSERT_EQ(backend->OutOpen(0, second), MMSYSERR_NOERROR);
  EXPECT_EQ(first->ShortMsg(0x00403C90), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(first->Close(), MMSYSERR_NOERROR);
  first.reset();  // the old port's end leaves the new one open
  std::unique_ptr<OutPort> third;
  EXPECT_EQ(backend->OutOpen(0, third), MMSYSERR_ALLOCATED);
  EXPECT_EQ(second->ShortMsg(0x00403C90), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(
    , InProcessOutputs,
    ::testing::Values(InProcessDevice{"Loopback", [] { return MakeLoopbackBackend(); }, size_t{64} << 20,
                                      "SysEx of 67108865 bytes, the loopback carries at most 67108864"},
                      InProcessDevice{"SimulatedDevice", [] { return std::unique_ptr<Backend>(MakeSimulatedDeviceBackend()); },
                                      size_t{1} << 20,
                                      "SysEx of 1048577 bytes, the simulated device reads at most 1048576"}),
    [](const ::testing::TestParamInfo<InProcessDevice>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
