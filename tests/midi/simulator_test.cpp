/*
 * Checks the simulated MIDI device from the inside out. The responder is fed messages directly and
 * its returned bytes are compared as hex text; the report functions are checked against their own
 * reader and the monitor's decoding, malformed input included. The fixture puts the device behind
 * a loopback in a Driver, so a message goes out through MidiOutput, is answered after the
 * configured delay and comes back through MidiInput as text lines, which the callback collects
 * under a mutex for the waiting test. The last two tests install their own drivers or use the
 * backend alone.
 */
#include "midi/simulator/simulator_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/backends.h"
#include "midi/device_reports.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "midi/sysex_hex.h"
#include "monitor/incoming_log.h"

namespace quillon {
namespace {

using namespace quillon::midi;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Turns bytes into spaced hex text, so that a failed comparison prints readable bytes. Each byte
// is followed by a blank, the last one too, which is why the literal answers below end in "F7 ".
std::string Hex(const Bytes& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), bytes.size());
  return SysExStreamToHex(s);
}

// The monitor's decoding of a message: its last line (the report line for
// a report).
std::string DecodedLine(const Bytes& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), bytes.size());
  return SysExLines(0, s).back();
}

// --- What the device answers ---

// One message to the device: a short message, or SysEx when `sysex` is set.
struct In {
  // The three short-message bytes are ignored once sysex holds anything, so Sx leaves them at 0.
  uint8_t status = 0, data1 = 0, data2 = 0;
  Bytes sysex;
};
// The channel counts from 0 and fills the low four bits of the status: Cc(15, 74, 0) has status
// 0xBF, which users know as channel 16.
In Cc(uint8_t channel, uint8_t number, uint8_t value) { return {static_cast<uint8_t>(0xB0 | channel), number, value, {}}; }
In Sx(Bytes bytes) { return {0, 0, 0, std::move(bytes)}; }

TEST(SimulatedDeviceResponder, AnswersEachKindOfMessage) {
  const std::string none;
  const std::string cmdErr = Hex(ErrorReport(kCmdErr));
  auto value = [](uint32_t v) { return Hex(ValueReport(v)); };
  const std::string identity7F = "F0 7E 7F 06 02 00 20 04 33 00 01 00 01 00 00 00 F7 ";
  const struct {
    const char* what;
    // Bit n of the mask admits channel n counted from 0. With 0x0001 a controller on channel 1 is
    // refused, with 0x0002 it is answered.
    uint16_t mask;
    // The messages of a case go to one device in order, since a parameter selection and its data
    // entry carry over to later messages. A data entry of 5 followed by an LSB of 26 gives 5 * 128
    // + 26 = 666, while without a remembered data entry the same LSB gives just 26.
    std::vector<In> messages;
    std::vector<std::string> answers;  // one per message, empty for none
  } cases[] = {
      {"controller", kAllChannels, {Cc(0, 7, 100)}, {value(100)}},
      {"controller on channel 16", kAllChannels, {Cc(15, 74, 0)}, {value(0)}},
      {"channel mode message", kAllChannels, {Cc(3, 123, 0)}, {value(0)}},
      {"controller outside the mask", 0x0001, {Cc(1, 7, 100)}, {cmdErr}},
      {"controller inside the mask", 0x0002, {Cc(1, 7, 100)}, {value(100)}},
      {"RPN: answered at the data entry", kAllChannels, {Cc(0, 101, 0), Cc(0, 100, 2), Cc(0, 6, 64)},
       {none, none, value(64)}},
      {"NRPN with LSB: 7-bit, then 14-bit", kAllChannels,
       {Cc(2, 99, 1), Cc(2, 98, 5), Cc(2, 6, 127), Cc(2, 38, 127)}, {none, none, value(127), value(16383)}},
      {"14-bit value 666", kAllChannels, {Cc(0, 101, 0), Cc(0, 100, 0), Cc(0, 6, 5), Cc(0, 38, 26)},
       {none, none, value(5), value(666)}},
      {"the LSB belongs to its channel's data entry", kAllChannels,
       {Cc(0, 101, 0), Cc(0, 100, 0), Cc(0, 6, 5), Cc(1, 38, 26)}, {none, none, value(5), value(26)}},
      {"a new selection forgets the data entry", kAllChannels,
       {Cc(0, 101, 0), Cc(0, 100, 0), Cc(0, 6, 5), Cc(0, 100, 1), Cc(0, 38, 26)},
       {none, none, value(5), none, value(26)}},
      {"null parameter: data entry and LSB are plain controllers", kAllChannels,
       {Cc(0, 101, 127), Cc(0, 100, 127), Cc(0, 6, 5), Cc(0, 38, 26)}, {none, none, value(5), value(26)}},
      {"RPN selection outside the mask", 0x0001, {Cc(4, 101, 0)}, {cmdErr}},
      {"notes and program changes are taken silently", kAllChannels,
       {{0x90, 60, 100, {}}, {0x80, 60, 0, {}}, {0xC0, 5, 0, {}}, {0xF8, 0, 0, {}}}, {none, none, none, none}},
      {"notes outside the mask are not errors", 0x0001, {{0x91, 60, 100, {}}}, {none}},
      {"identity request to every device", kAllChannels, {Sx({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})}, {identity7F}},
      {"identity request to device 10", kAllChannels, {Sx({0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7})},
       {"F0 7E 10 06 02 00 20 04 33 00 01 00 01 00 00 00 F7 "}},
      {"identity request with a bad device id", kAllChannels, {Sx({0xF0, 0x7E, 0x80, 0x06, 0x01, 0xF7})}, {cmdErr}},
      {"identity request with trailing bytes", kAllChannels, {Sx({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0xF7})},
       {cmdErr}},
      {"another SysEx", kAllChannels, {Sx({0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x00, 0x00, 0xF7})}, {cmdErr}},
      {"empty SysEx", kAllChannels, {Sx({0xF0, 0xF7})}, {cmdErr}},
  };
  for (const auto& c : cases) {
    // A fresh device for each case keeps a selection or a data entry of one case from changing the
    // answers of the next.
    SimulatedDeviceResponder device;
    device.SetChannelMask(c.mask);
    ASSERT_EQ(c.messages.size(), c.answers.size()) << c.what;
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const In& m = c.messages[i];
      std::string got;
      // The "empty SysEx" case still holds F0 and F7, so it takes this branch and is answered with
      // an error report.
      if (!m.sysex.empty()) {
        got = Hex(device.ReceiveSysEx(m.sysex.data(), m.sysex.size()));
      } else if (auto answer = device.ReceiveShort(m.status, m.data1, m.data2)) {
        // A short message may have no answer. Then got stays empty, which is what the table calls
        // none.
        got = Hex(*answer);
      }
      EXPECT_EQ(got, c.answers[i]) << c.what << ", message " << i;
    }
  }
}

// A controller n + 32 (n 0..31, not data entry 6) that is the next
// controller on its channel after n and follows within the pair window is
// n's fine part: answered with the 14-bit value. Later, or after another
// controller, it is a controller of its own.
TEST(SimulatedDeviceResponder, AnswersAControllerPairWithTheFourteenBitValue) {
  using Clock = SimulatedDeviceResponder::Clock;
  // A fixed start time stands in for the real clock, so the edge of the pair window is tested to
  // the millisecond however slow the machine is.
  const Clock::time_point t0{std::chrono::hours(1)};
  const std::string none;
  auto value = [](uint32_t v) { return Hex(ValueReport(v)); };
  struct At {
    In message;
    // The times show that the window includes its end: a fine part 5 ms after its controller still
    // pairs (1 * 128 + 0 = 128), one at 6 ms is answered as 0. In the "clock set back" case the
    // second message comes 10 ms before the first, and a negative distance makes no pair.
    int ms;  // arrival after t0
  };
  const struct {
    const char* what;
    std::vector<At> messages;
    // The first controller of a pair is answered at once with its own 7-bit value, and the fine
    // part then brings a second answer: 1, then 1 * 128 + 3 = 131. A fine part uses up the pair,
    // so a second one with value 4 is answered as 4.
    std::vector<std::string> answers;
  } cases[] = {
      {"controller 7 and 39", {{Cc(0, 7, 5), 0}, {Cc(0, 39, 26), 1}}, {value(5), value(666)}},
      {"controller 0 and 32 at the top", {{Cc(3, 0, 127), 0}, {Cc(3, 32, 127), 0}}, {value(127), value(16383)}},
      {"controller 31 and 63", {{Cc(0, 31, 64), 0}, {Cc(0, 63, 0), 0}}, {value(64), value(8192)}},
      {"at the end of the window", {{Cc(0, 7, 1), 0}, {Cc(0, 39, 0), 5}}, {value(1), value(128)}},
      {"after the window", {{Cc(0, 7, 1), 0}, {Cc(0, 39, 0), 6}}, {value(1), value(0)}},
      {"another controller between", {{Cc(0, 7, 1), 0}, {Cc(0, 10, 2), 0}, {Cc(0, 39, 3), 0}},
       {value(1), value(2), value(3)}},
      {"on another channel", {{Cc(0, 7, 1), 0}, {Cc(1, 39, 3), 0}}, {value(1), value(3)}},
      {"another channel between leaves the pair", {{Cc(0, 7, 1), 0}, {Cc(1, 10, 2), 0}, {Cc(0, 39, 3), 0}},
       {value(1), value(2), value(131)}},
      {"the fine part of another controller", {{Cc(0, 7, 1), 0}, {Cc(0, 40, 3), 0}}, {value(1), value(3)}},
      {"a fine part counts once", {{Cc(0, 7, 1), 0}, {Cc(0, 39, 3), 0}, {Cc(0, 39, 4), 0}},
       {value(1), value(131), value(4)}},
      {"data entry 6 and 38 without a selection", {{Cc(0, 6, 5), 0}, {Cc(0, 38, 26), 0}}, {value(5), value(26)}},
      {"controller 32 and 64", {{Cc(0, 32, 5), 0}, {Cc(0, 64, 26), 0}}, {value(5), value(26)}},
      {"a clock set back", {{Cc(0, 7, 1), 10}, {Cc(0, 39, 0), 0}}, {value(1), value(0)}},
  };
  for (const auto& c : cases) {
    SimulatedDeviceResponder device;
    ASSERT_EQ(c.messages.size(), c.answers.size()) << c.what;
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const In& m = c.messages[i].message;
      // The arrival time is passed in explicitly; the responder must measure the window with it
      // and not with the time of the call.
      const auto answer = device.ReceiveShort(m.status, m.data1, m.data2, t0 + std::chrono::milliseconds(c.messages[i].ms));
      EXPECT_EQ(answer ? Hex(*answer) : none, c.answers[i]) << c.what << ", message " << i;
    }
  }
}

// The reports as the monitor decodes them, over the whole 14-bit range.
TEST(DeviceReports, TheMonitorDecodesWhatTheDeviceSends) {
  // The values lie where the two 7-bit halves change: 127 is 00 7F, 128 is 01 00, 16256 is 7F 00
  // and 16383 is 7F 7F.
  for (uint32_t v : {0u, 1u, 127u, 128u, 666u, 8192u, 16256u, 16383u}) {
    const Bytes report = ValueReport(v);
    EXPECT_EQ(DecodedLine(report), "Value: <" + std::to_string(v) + ">");
    EXPECT_EQ(ValueReportText(v), DecodedLine(report));
    // The bytes between F0 and F7 must stay below 0x80, since a set high bit marks a status byte
    // in MIDI and would break off the SysEx.
    for (size_t i = 1; i + 1 < report.size(); ++i) EXPECT_LT(report[i], 0x80) << v;
    // Reading the report back closes the circle: the value that was encoded must come out again,
    // not just the same text.
    const auto read = ReadDeviceReport(report.data(), report.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, DeviceReport::Value);
    EXPECT_EQ(read->value, v);
  }
  // The flags fill a single data byte, so the values tried here stay within seven bits. The cast
  // is needed because | gives an int, which the list would not narrow by itself.
  for (uint8_t flags : {uint8_t{0}, kCmdErr, uint8_t{kCmdErr | kNotFinalized}, uint8_t{0x40}, uint8_t{0x3F}}) {
    const Bytes report = ErrorReport(flags);
    EXPECT_EQ(ErrorReportText(flags), DecodedLine(report));
    const auto read = ReadDeviceReport(report.data(), report.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, DeviceReport::Error);
    EXPECT_EQ(read->flags, flags);
  }
  // The loop above only compares two ways of forming the text with each other; this fixed string
  // pins the wording itself.
  EXPECT_EQ(DecodedLine(ErrorReport(kCmdErr)), "Error: <1> [ CmdErr ]");
}

// Separates three outcomes: no result for bytes that lack the header or a known report type,
// Malformed for a report type whose rest has the wrong length, ending or data byte, and a decoded
// report otherwise.
TEST(DeviceReports, ReadingTellsWholeReportsFromMalformedOnes) {
  enum Expect { NotAReport, Value, Error, Malformed };
  const struct {
    Bytes bytes;
    Expect kind;
    // The expected value or flags, unused for the other two kinds. A value is the high byte times
    // 128 plus the low byte: 05 1A gives 666, and the unmasked FF 7F gives 255 * 128 + 127 =
    // 32767. A low byte with its high bit set, such as 9A, makes the report malformed instead.
    uint32_t number;
  } cases[] = {
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0xF7}, Value, 666},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0xFF, 0x7F, 0xF7}, Value, 32767},  // high byte unmasked
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A}, Malformed, 0},        // no F7
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0xF7}, Malformed, 0},        // a data byte short
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0x00, 0xF7}, Malformed, 0},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x9A, 0xF7}, Malformed, 0},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06}, Malformed, 0},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x01, 0xF7}, Error, 1},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0xF7}, Malformed, 0},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x02, 0x81, 0xF7}, Malformed, 0},
      {{0xF0, 0x00, 0x20, 0x04, 0x33, 0x01, 0x05, 0x1A, 0xF7}, NotAReport, 0},
      {{0xF0, 0x00, 0x20, 0x05, 0x33, 0x06, 0x05, 0x1A, 0xF7}, NotAReport, 0},
      {{0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0xF7}, NotAReport, 0},  // a later block of a long message
      {{0xF0, 0x00, 0x20, 0x04, 0x33}, NotAReport, 0},
      {{}, NotAReport, 0},
  };
  for (const auto& c : cases) {
    const auto read = ReadDeviceReport(c.bytes.data(), c.bytes.size());
    const std::string what = Hex(c.bytes);
    // This kind has no result to look into, so the case ends here before read is dereferenced.
    if (c.kind == NotAReport) {
      EXPECT_FALSE(read) << what;
      continue;
    }
    ASSERT_TRUE(read) << what;
    switch (c.kind) {
      case Value:
        EXPECT_EQ(read->kind, DeviceReport::Value) << what;
        EXPECT_EQ(read->value, c.number) << what;
        break;
      case Error:
        EXPECT_EQ(read->kind, DeviceReport::Error) << what;
        EXPECT_EQ(read->flags, c.number) << what;
        break;
      default:
        EXPECT_EQ(read->kind, DeviceReport::Malformed) << what;
    }
  }
}

// --- The backend in the driver and the port layer ---

// The loopback and the simulated device as the program lists them; the test
// device's lines as the monitor forms them.
class SimulatedDeviceTest : public ::testing::Test {
 protected:
  // The order of the backends decides the port numbers: the loopback becomes 0 and the device 1,
  // which kDevice relies on. The Driver takes ownership of both, so device_ is a borrowed pointer
  // that stays valid until TearDown replaces the driver.
  void SetUp() override {
    std::vector<std::unique_ptr<Backend>> backends;
    backends.push_back(MakeLoopbackBackend());
    auto device = MakeSimulatedDeviceBackend();
    device_ = device.get();
    backends.push_back(std::move(device));
    SetDriver(std::make_unique<Driver>(std::move(backends)), device_);
    FreeMidiPorts();
    MidiInput().OnSysExData = [this](int port, TMemoryStream& s) {
      // The lines are formed before the lock is taken, so the lock covers only the shared vector
      // and the count.
      std::vector<std::string> got = SysExLines(port, s);
      std::lock_guard lock(m_);
      for (std::string& line : got) lines_.push_back(std::move(line));
      // Counted after the block's lines are stored and under the same lock, so a waiter that sees
      // the new count also finds the lines.
      ++blocks_;
      cv_.notify_all();
    };
    MidiInput().OnMidiData = [this](int, uint8_t, uint8_t, uint8_t) { ++shortMessages_; };
  }
  // Takes things down from the top: the ports are closed and freed first, and only then does the
  // driver go, and with it the device behind device_.
  void TearDown() override {
    MidiInput().CloseAll();
    MidiOutput().CloseAll();
    FreeMidiPorts();
    SetDriver(nullptr);
  }

  // The input is opened before the output, so a receiver is in place before a message can be sent
  // and answered. The name check catches a changed device order before a test talks to the wrong
  // port.
  void OpenDevice() {
    ASSERT_EQ(MidiOutput().Name(kDevice), kSimulatedDeviceName);
    MidiInput().Open(kDevice);
    ASSERT_EQ(MidiInput().MidiResult(), MMSYSERR_NOERROR);
    MidiOutput().Open(kDevice);
    ASSERT_EQ(MidiOutput().MidiResult(), MMSYSERR_NOERROR);
  }

  // Waits (bounded) until `count` SysEx blocks have arrived; their lines.
  std::vector<std::string> WaitForBlocks(int count) {
    // The count runs from the start of the test, not from the last call, and the lines returned
    // are those of the whole test. After a timeout it returns what has arrived so far, so callers
    // check the number of lines before they index into them.
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 20s, [&] { return blocks_ >= count; });
    return lines_;
  }
  int Blocks() {
    std::lock_guard lock(m_);
    return blocks_;
  }

  static constexpr int kDevice = 1;  // after the loopback
  SimulatedDeviceBackend* device_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  int blocks_ = 0;
  // Atomic because the short-message callback counts without taking m_.
  std::atomic<int> shortMessages_{0};
};

TEST_F(SimulatedDeviceTest, ListedAfterTheLoopbackInBothDirections) {
  EXPECT_EQ(MidiOutput().Devices(), (std::vector<std::string>{kLoopbackName, kSimulatedDeviceName}));
  EXPECT_EQ(MidiInput().Devices(), (std::vector<std::string>{kLoopbackName, kSimulatedDeviceName}));
  // The defaults of a device that was made without a configuration.
  const SimulatedDeviceConfig config = device_->Config();
  EXPECT_EQ(config.delay, 1ms);
  EXPECT_EQ(config.channelMask, 0xFFFF);
}

TEST_F(SimulatedDeviceTest, AnswersArriveAtItsInputAsTheMonitorShowsThem) {
  OpenDevice();
  MidiOutput().Send(kDevice, 0xB0, 7, 100);
  MidiOutput().Send(kDevice, 0xB3, 99, 1);
  MidiOutput().Send(kDevice, 0xB3, 98, 2);
  MidiOutput().Send(kDevice, 0xB3, 6, 127);
  MidiOutput().Send(kDevice, 0xB3, 38, 127);
  ASSERT_EQ(MidiOutput().SendSysEx(kDevice, "F07E7F0601F7"), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiOutput().SendSysEx(kDevice, "F0 41 10 42 12 F7"), MMSYSERR_NOERROR);
  // Five blocks for seven messages: controller 7, the data entry, its LSB and the two SysEx
  // messages are answered. Each block gives three lines, a heading, the bytes and the decoded
  // text, so the decoded text of block i is at 3 * i + 2.
  const std::vector<std::string> lines = WaitForBlocks(5);
  const std::vector<std::string> expected = {
      "[#1] (9 Bytes SysEx)",  "F0 00 20 04 33 06 00 64 F7 ", "Value: <100>",
      "[#1] (9 Bytes SysEx)",  "F0 00 20 04 33 06 00 7F F7 ", "Value: <127>",
      "[#1] (9 Bytes SysEx)",  "F0 00 20 04 33 06 7F 7F F7 ", "Value: <16383>",
      "[#1] (17 Bytes SysEx)", "F0 7E 7F 06 02 00 20 04 33 00 01 00 01 00 00 00 F7 ",
      "ASCII: <~\x7F### #3#######>",
      "[#1] (8 Bytes SysEx)",  "F0 00 20 04 33 02 01 F7 ",    "Error: <1> [ CmdErr ]",
  };
  EXPECT_EQ(lines, expected);
  // The answers are SysEx, so nothing may reach the short-message callback; a controller echoed
  // back would show up here.
  EXPECT_EQ(shortMessages_.load(), 0);
  // The two messages of the NRPN selection were taken without an answer.
  EXPECT_EQ(device_->MessagesReceived(), 7u);
  EXPECT_EQ(device_->AnswersSent(), 5u);
  EXPECT_EQ(device_->AnswersDropped(), 0u);
}

TEST_F(SimulatedDeviceTest, TheChannelMaskAndTheDelayAreSettings) {
  device_->SetConfig({200ms, 0x0004});  // channel 3 only
  OpenDevice();
  // Taken before the first Send, so the measured span contains the whole delay. Taken afterwards,
  // it could come out shorter than 200 ms although the device waited correctly.
  const auto sent = std::chrono::steady_clock::now();
  MidiOutput().Send(kDevice, 0xB2, 7, 1);   // channel 3: taken
  MidiOutput().Send(kDevice, 0xB0, 7, 2);   // channel 1: refused
  std::vector<std::string> lines = WaitForBlocks(2);
  // The device never answers before its delay (a slow machine only makes
  // the answers later).
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "Value: <1>");
  EXPECT_EQ(lines[5], "Error: <1> [ CmdErr ]");

  // Changed while the ports are open: channel 1, refused a moment ago, must now be answered
  // without reopening anything.
  device_->SetConfig({0ms, kAllChannels});
  MidiOutput().Send(kDevice, 0xB0, 7, 3);
  // The third block of the test, not the third since the change, hence nine lines and the new
  // value at index 8.
  lines = WaitForBlocks(3);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[8], "Value: <3>");
}

// The program reaches the device through the driver in use; each setting
// changes alone and applies to what the device reads next.
TEST_F(SimulatedDeviceTest, ItsSettingsThroughTheDriversSimulatedDevice) {
  SimulatedDevice* device = TheSimulatedDevice();
  ASSERT_EQ(device, static_cast<SimulatedDevice*>(device_));
  device->SetAnswerDelay(50ms);
  EXPECT_EQ(device->AnswerDelay(), 50ms);
  EXPECT_EQ(device->ChannelMask(), kAllChannels);
  // Setting the mask must leave the delay at 50 ms, which the two Config checks below confirm from
  // the backend's side.
  device->SetChannelMask(0x0004);
  EXPECT_EQ(device->ChannelMask(), 0x0004);
  EXPECT_EQ(device_->Config().delay, 50ms);
  EXPECT_EQ(device_->Config().channelMask, 0x0004);

  OpenDevice();
  const auto sent = std::chrono::steady_clock::now();
  MidiOutput().Send(kDevice, 0xB0, 7, 2);  // channel 1: refused
  const std::vector<std::string> lines = WaitForBlocks(1);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 50ms);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Error: <1> [ CmdErr ]");
}

// A sender that floods the device is never held up; the answers beyond the
// bound of waiting answers are dropped and counted, the others arrive in
// order.
TEST_F(SimulatedDeviceTest, AFloodDropsAndCountsTheAnswersBeyondTheBound) {
  // Long enough that no answer is due before the last message is sent.
  device_->SetConfig({1s, kAllChannels});
  OpenDevice();
  constexpr int kExtra = 100;
  constexpr int kSent = static_cast<int>(kSimulatedDeviceMaxPendingAnswers) + kExtra;
  for (int i = 0; i < kSent; ++i) {
    // Sending succeeds even for the messages whose answers are dropped; the loss shows only in the
    // counters.
    ASSERT_EQ(MidiOutput().Send(kDevice, 0xB0, 7, static_cast<uint8_t>(i & 0x7F)), MMSYSERR_NOERROR);
  }
  const std::vector<std::string> lines = WaitForBlocks(static_cast<int>(kSimulatedDeviceMaxPendingAnswers));
  ASSERT_EQ(lines.size(), 3 * kSimulatedDeviceMaxPendingAnswers);
  for (size_t i = 0; i < kSimulatedDeviceMaxPendingAnswers; ++i) {
    // The data byte wraps after 127, so answer 130 carries the value 2. The answers kept are those
    // to the first messages, in the order sent; a gap or a swap would break the sequence.
    ASSERT_EQ(lines[3 * i + 2], "Value: <" + std::to_string(i & 0x7F) + ">") << i;
  }
  EXPECT_EQ(device_->DroppedAnswers(), static_cast<uint64_t>(kExtra));
  EXPECT_EQ(device_->AnswersDropped(), static_cast<uint64_t>(kExtra));
  // Messages are counted whether or not their answer found room, so received equals sent plus
  // dropped.
  EXPECT_EQ(device_->MessagesReceived(), static_cast<uint64_t>(kSent));
  EXPECT_EQ(device_->AnswersSent(), static_cast<uint64_t>(kSimulatedDeviceMaxPendingAnswers));
}

// The driver in use names its simulated device: the one given with it, none
// when it was given without one, and for the default driver (made by
// TheDriver or by asking for the device) the one among its backends.
TEST(SimulatedDeviceOfTheDriver, IsTheOneGivenWithTheDriverOrTheDefaultDriversOwn) {
#ifndef _WIN32
  // No JACK server is looked for.
  const char* old = std::getenv("JACK_DEFAULT_SERVER");
  // The text is copied because setenv may overwrite what getenv points to. From here on old is
  // only tested for null.
  const std::string saved = old ? old : "";
  setenv("JACK_DEFAULT_SERVER", "quillon-no-such-server", 1);
#endif
  auto made = MakeSimulatedDeviceBackend();
  // Taken before the move. Ownership passes to the Driver but the object stays where it is, so the
  // pointer can still be compared.
  SimulatedDevice* given = made.get();
  std::vector<std::unique_ptr<Backend>> backends;
  backends.push_back(std::move(made));
  SetDriver(std::make_unique<Driver>(std::move(backends)), given);
  EXPECT_EQ(TheSimulatedDevice(), given);

  // A moved-from vector has no specified content; clear makes it surely empty before it is filled
  // again.
  backends.clear();
  backends.push_back(MakeSimulatedDeviceBackend());
  // The driver has a simulated device among its backends but was not told so, and none is
  // reported: a driver set by hand is not searched.
  SetDriver(std::make_unique<Driver>(std::move(backends)));
  EXPECT_EQ(TheSimulatedDevice(), nullptr);

  // Both orders start without a driver. In the second round TheSimulatedDevice comes first and has
  // to bring the default driver into being itself.
  for (bool driverFirst : {true, false}) {
    SetDriver(nullptr);
    if (driverFirst) TheDriver();
    SimulatedDevice* device = TheSimulatedDevice();
    ASSERT_NE(device, nullptr) << driverFirst;
    // The default driver lists its simulated device last. The cast gives null for a backend of
    // another kind, which cannot pass here because device was just found to be non-null.
    EXPECT_EQ(device, dynamic_cast<SimulatedDevice*>(TheDriver().Backends().back().get())) << driverFirst;
    EXPECT_EQ(TheSimulatedDevice(), device) << driverFirst;
  }
  SetDriver(nullptr);
#ifndef _WIN32
  // Testing old rather than saved tells a variable that was unset from one that was set to an
  // empty text.
  if (old) {
    setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("JACK_DEFAULT_SERVER");
  }
#endif
}

// The input opened, started and closed again and again while another
// thread sends to the device: no callback after a close; afterwards the
// output closes and opens again and the device still answers.
TEST(SimulatedDeviceBackend, OpenAndCloseUnderTraffic) {
  // With no delay, answers fall due while the input is being opened and closed. The device is
  // declared before the ports that come from it, so it outlives them.
  SimulatedDeviceBackend device({0us, kAllChannels});
  std::unique_ptr<OutPort> out;
  ASSERT_EQ(device.OutOpen(0, out), MMSYSERR_NOERROR);
  std::unique_ptr<OutPort> second;
  EXPECT_EQ(device.OutOpen(0, second), MMSYSERR_ALLOCATED);

  struct Receiver {
    // True whenever no input should be calling back, which includes the time before the first
    // open.
    std::atomic<bool> closed{true};
    std::atomic<bool> handBack{true};
    std::atomic<int> afterClose{0};
    std::atomic<int> reports{0};
  } rx;
  auto proc = [](InPort* port, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* r = reinterpret_cast<Receiver*>(instance);
    // Checked before the message type, so a callback of any kind counts. InOpen runs while closed
    // is still set, so it must not call back either.
    if (r->closed.load()) ++r->afterClose;
    if (msg != MIM_LONGDATA) return;
    auto* hdr = reinterpret_cast<MidiHdr*>(param1);
    // A value report has 9 bytes. A buffer that comes back with another length, such as one
    // returned unfilled by Reset, is not taken for an answer.
    if (hdr->dwBytesRecorded == 9) ++r->reports;
    // There is only one buffer, so unless it is queued again the next report has nowhere to go.
    if (r->handBack.load()) port->AddBuffer(hdr);
  };

  std::atomic<bool> stop{false};
  std::thread sender([&] {
    uint8_t v = 0;
    while (!stop.load()) {
      // The counter wraps by itself after 255 and the mask keeps the data byte within 0 to 127.
      // The sender does not know whether an input is open, so a not-ready result is accepted as
      // well.
      const MMRESULT r = out->ShortMsg(PackShortMessage(0xB0, 7, v++ & 0x7F));
      EXPECT_TRUE(r == MMSYSERR_NOERROR || r == MIDIERR_NOTREADY) << r;
      std::this_thread::yield();
    }
  });

  std::array<char, 64> buffer{};
  MidiHdr hdr;
  hdr.lpData = buffer.data();
  hdr.dwBufferLength = static_cast<uint32_t>(buffer.size());
  // The port comes back through a reference because the ASSERT macros need a function that returns
  // void.
  auto openInput = [&](std::unique_ptr<InPort>& in) {
    ASSERT_EQ(device.InOpen(0, proc, reinterpret_cast<uintptr_t>(&rx), in), MMSYSERR_NOERROR);
    ASSERT_EQ(in->PrepareHeader(&hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->AddBuffer(&hdr), MMSYSERR_NOERROR);
    // Both flags are set before Start, since reports may arrive from that moment on and would
    // otherwise be counted as late or keep the buffer.
    rx.handBack = true;
    rx.closed = false;
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
  };
  auto closeInput = [&](std::unique_ptr<InPort>& in) {
    // Cleared before Reset, which hands the queued buffer back through the callback. If the
    // callback queued it again, the header would still be in use when UnprepareHeader is called.
    rx.handBack = false;
    ASSERT_EQ(in->Reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(in->UnprepareHeader(&hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(in->Close(), MMSYSERR_NOERROR);
    // Set only once Close has returned: callbacks during Reset and Close are allowed, later ones
    // are not.
    rx.closed = true;
    in.reset();
  };
  for (int round = 0; round < 200; ++round) {
    std::unique_ptr<InPort> in;
    openInput(in);
    std::unique_ptr<InPort> other;
    // The refused open passes instance 0, which the callback would dereference, so a refusal must
    // not call it either.
    EXPECT_EQ(device.InOpen(0, proc, 0, other), MMSYSERR_ALLOCATED);
    std::this_thread::yield();
    closeInput(in);
  }
  stop = true;
  // The sender uses out, so it has to end before the output is closed below.
  sender.join();
  EXPECT_EQ(rx.afterClose.load(), 0);

  ASSERT_EQ(out->Close(), MMSYSERR_NOERROR);
  out.reset();
  ASSERT_EQ(device.OutOpen(0, out), MMSYSERR_NOERROR);
  std::unique_ptr<InPort> in;
  openInput(in);
  // The rounds above have counted reports already, so only an increase proves that the device
  // still answers.
  const int before = rx.reports.load();
  ASSERT_EQ(out->ShortMsg(PackShortMessage(0xB0, 7, 1)), MMSYSERR_NOERROR);
  // Waits at most 2000 * 10 ms = 20 s and stops at the first new report.
  for (int i = 0; i < 2000 && rx.reports.load() == before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(rx.reports.load(), before);
  closeInput(in);
  EXPECT_EQ(rx.afterClose.load(), 0);
}

}  // namespace
}  // namespace quillon
