/*
 * Feeds short MIDI messages with made-up arrival times to a ParameterDecoder and compares the text
 * lines that come out. The Pane helpers put released values, the raw message and the completed
 * value of each step in display order, so one expected list checks values, wording and order
 * together. Two modes are covered: at once, where a data entry gives its line right after itself,
 * and waiting, where a value is held for controller 38. A decoder keeps selections and waiting
 * values between calls, so each table case starts with a fresh one.
 */
#include "monitor/parameter_decoder.h"

#include <gtest/gtest.h>

#include "monitor/incoming_log.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using V = std::vector<std::string>;

const MonitorClock::time_point kStart = MonitorClock::time_point{} + 1000h;

MonitorClock::time_point At(int ms) { return kStart + std::chrono::milliseconds(ms); }

struct Msg {
  int port;
  uint8_t status, data1, data2;
  int ms = 0;  // time of arrival after kStart
};

// The pane as the monitor builds it: released values, the message's own
// line, the completed value; then whatever is still waiting at `endMs`
// (none: left waiting).
V Pane(ParameterDecoder& decoder, const std::vector<Msg>& messages, std::optional<int> endMs = 1000) {
  V lines;
  for (const Msg& m : messages) {
    // One Feed can give values on both sides of the raw line: those an earlier message left
    // waiting and this one releases, and the one this message completes. A released value thus
    // appears above the message that pushed it out.
    const ParameterStep step = decoder.Feed(m.port, m.status, m.data1, m.data2, At(m.ms));
    for (const DecodedParameter& p : step.released) lines.push_back(FormatParameterLine(p));
    lines.push_back(FormatMessageLine(m.port, m.status, m.data1, m.data2, MessageName(m.status, m.data2)));
    if (step.completed) lines.push_back(FormatParameterLine(*step.completed));
  }
  // Expire takes the values whose wait is over by endMs. Without endMs they stay in the decoder,
  // where a test can still look at NextDeadline or TakeWaiting.
  if (endMs) {
    for (const DecodedParameter& p : decoder.Expire(At(*endMs))) lines.push_back(FormatParameterLine(p));
  }
  return lines;
}

// Learn's way: a value waits for its 38.
V Pane(const std::vector<Msg>& messages, int endMs = 1000) {
  ParameterDecoder decoder(ParameterDecoder::Mode::kWaitForLsb);
  // The default end of 1000 ms lies far beyond the 50 ms wait, so a value still waiting after the
  // last message shows at the bottom of the pane.
  return Pane(decoder, messages, endMs);
}

// The monitor's way: every line at once, nothing left waiting.
V PaneAtOnce(const std::vector<Msg>& messages) {
  ParameterDecoder decoder;
  V lines = Pane(decoder, messages, std::nullopt);
  // Nothing is expired here, so a value held back would be missing from the pane; the absent
  // deadline shows that there is none.
  EXPECT_EQ(decoder.NextDeadline(), std::nullopt);
  return lines;
}

// A parameter number is two 7-bit halves: 99 or 101 gives the upper, 98 or 100 the lower, so 7 and
// 104 make 7 * 128 + 104 = 1000. Its $ form shows the halves as two bytes, $0768, not 1000 in hex.
// A value's $ form is plain hex: 64 * 128 + 64 = 8256 = $2040.
TEST(ParameterDecoder, AtOnceEachDataEntryGivesItsLineRightAfterIt) {
  // In this mode a 38 still combines with its 6 after 500 ms. Once 101 and 100 are both 127 no
  // parameter is selected, so the next 6 shows only its raw line. The 6 on port 1 in the last case
  // also stays raw, although port 0 has a selection on the same channel.
  const struct {
    const char* what;
    std::vector<Msg> messages;
    V lines;
  } cases[] = {
      {"NRPN, 7-bit value",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1"}},
      {"a 38 adds the 14-bit line, however late and whatever came between",
       {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, 64}, {0, 0xF8, 0, 0, 1}, {0, 0x91, 1, 1, 2},
        {0, 0xB0, 38, 64, 500}},
       {"[#0] B0 65 00 (Controller)", "[#0] B0 64 00 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] RPN $0000 (0) = 64, channel 1", "[#0] F8 00 00 ()", "[#0] 91 01 01 (Note ON)",
        "[#0] B0 26 40 (Controller)", "[#0] RPN $0000 (0) = 8256 ($2040), channel 1"}},
      {"each data entry of the selection shows",
       {{2, 0xBF, 99, 127}, {2, 0xBF, 98, 127}, {2, 0xBF, 6, 1}, {2, 0xBF, 6, 127}, {2, 0xBF, 38, 127}},
       {"[#2] BF 63 7F (Controller)", "[#2] BF 62 7F (Controller)", "[#2] BF 06 01 (Controller)",
        "[#2] NRPN $7F7F (16383) = 1, channel 16", "[#2] BF 06 7F (Controller)",
        "[#2] NRPN $7F7F (16383) = 127, channel 16", "[#2] BF 26 7F (Controller)",
        "[#2] NRPN $7F7F (16383) = 16383 ($3FFF), channel 16"}},
      {"the RPN null that closes a setting gives no line",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}, {0, 0xB0, 101, 127}, {0, 0xB0, 100, 127},
        {0, 0xB0, 6, 1}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1", "[#0] B0 65 7F (Controller)", "[#0] B0 64 7F (Controller)",
        "[#0] B0 06 01 (Controller)"}},
      {"other channels and ports keep their own selections",
       {{0, 0xB0, 99, 7}, {0, 0xB1, 101, 0}, {0, 0xB0, 98, 104}, {0, 0xB1, 100, 0}, {1, 0xB0, 6, 3},
        {0, 0xB1, 6, 2}, {0, 0xB0, 6, 64}},
       {"[#0] B0 63 07 (Controller)", "[#0] B1 65 00 (Controller)", "[#0] B0 62 68 (Controller)",
        "[#0] B1 64 00 (Controller)", "[#1] B0 06 03 (Controller)", "[#0] B1 06 02 (Controller)",
        "[#0] RPN $0000 (0) = 2, channel 2", "[#0] B0 06 40 (Controller)", "[#0] NRPN $0768 (1000) = 64, channel 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(PaneAtOnce(c.messages), c.lines) << c.what;
}

// A 6 followed in time by its 38 gives a single line here, where the at-once mode gives two. A 6
// without a 38 still shows, through the Expire at the end of Pane.
TEST(ParameterDecoder, CompleteSequencesGiveOneLineAfterTheirRawLines) {
  // The halves of a number may come in either order: 100 with 2, then 101 with 1, make 1 * 128 + 2
  // = 130. An F8 belongs to no channel, so it does not release the waiting value.
  const struct {
    const char* what;
    std::vector<Msg> messages;
    V lines;
  } cases[] = {
      {"NRPN, 7-bit value",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1"}},
      {"RPN, 7-bit value",
       {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, 2}},
       {"[#0] B0 65 00 (Controller)", "[#0] B0 64 00 (Controller)", "[#0] B0 06 02 (Controller)",
        "[#0] RPN $0000 (0) = 2, channel 1"}},
      {"RPN with controller 38: one line with the 14-bit value",
       {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, 64}, {0, 0xB0, 38, 64, 1}},
       {"[#0] B0 65 00 (Controller)", "[#0] B0 64 00 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] B0 26 40 (Controller)", "[#0] RPN $0000 (0) = 8256 ($2040), channel 1"}},
      {"NRPN 14-bit extremes, channel 16, port 3",
       {{3, 0xBF, 99, 127}, {3, 0xBF, 98, 127}, {3, 0xBF, 6, 127}, {3, 0xBF, 38, 127}},
       {"[#3] BF 63 7F (Controller)", "[#3] BF 62 7F (Controller)", "[#3] BF 06 7F (Controller)",
        "[#3] BF 26 7F (Controller)", "[#3] NRPN $7F7F (16383) = 16383 ($3FFF), channel 16"}},
      {"LSB selected before MSB",
       {{0, 0xB2, 100, 2}, {0, 0xB2, 101, 1}, {0, 0xB2, 6, 5}},
       {"[#0] B2 64 02 (Controller)", "[#0] B2 65 01 (Controller)", "[#0] B2 06 05 (Controller)",
        "[#0] RPN $0102 (130) = 5, channel 3"}},
      {"clock between 6 and 38 keeps the pair",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 1}, {0, 0xF8, 0, 0, 1}, {0, 0xB0, 38, 2, 2}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 01 (Controller)",
        "[#0] F8 00 00 ()", "[#0] B0 26 02 (Controller)", "[#0] NRPN $0768 (1000) = 130 ($0082), channel 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pane(c.messages), c.lines) << c.what;
}

// Only the decoded lines of a pane.
V Decoded(const std::vector<Msg>& messages, int endMs = 1000) {
  V decoded;
  for (std::string& line : Pane(messages, endMs)) {
    // This finds NRPN lines too, since that word contains RPN; the raw lines in these tests never
    // do.
    if (line.find("RPN") != std::string::npos) decoded.push_back(std::move(line));
  }
  return decoded;
}

// A line needs both halves of one kind of number on the same port and channel, and then a 6. An
// RPN upper half with an NRPN lower half is no selection, and a 38 without a 6 has nothing to
// extend. Both modes must stay silent.
TEST(ParameterDecoder, IncompleteOrClearedSelectionsGiveNothing) {
  const struct {
    const char* what;
    std::vector<Msg> messages;
  } cases[] = {
      {"6 without a selection", {{0, 0xB0, 6, 64}, {0, 0xB0, 38, 1}}},
      {"NRPN MSB only", {{0, 0xB0, 99, 7}, {0, 0xB0, 6, 64}}},
      {"NRPN LSB only", {{0, 0xB0, 98, 7}, {0, 0xB0, 6, 64}}},
      {"RPN MSB with NRPN LSB", {{0, 0xB0, 101, 0}, {0, 0xB0, 98, 1}, {0, 0xB0, 6, 64}}},
      {"selection without a value", {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}}},
      {"38 without 6", {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 38, 5}}},
      {"RPN null clears the selection",
       {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 101, 127}, {0, 0xB0, 100, 127}, {0, 0xB0, 6, 64}}},
      {"selection on another channel", {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB1, 6, 64}}},
      {"selection on another port", {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {1, 0xB0, 6, 64}}},
      {"data increment is not a value", {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 96, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.messages), V{}) << c.what;
    for (const std::string& line : PaneAtOnce(c.messages)) EXPECT_EQ(line.find("RPN"), std::string::npos) << c.what;
  }
}

TEST(ParameterDecoder, ChannelsAndPortsKeepSeparateSelections) {
  // Two channels of port 0 and the same channel of port 1, interleaved.
  const std::vector<Msg> messages = {
      {0, 0xB0, 99, 7},  {0, 0xB1, 101, 0}, {1, 0xB0, 99, 1},   {0, 0xB0, 98, 104}, {0, 0xB1, 100, 0},
      {1, 0xB0, 98, 2},  {0, 0xB1, 6, 2},   {0, 0xB0, 6, 64},   {1, 0xB0, 6, 3},    {0, 0xB1, 38, 5},
  };
  // Channel 2 comes first because its 38 completes it during the feed: 2 * 128 + 5 = 261 = $0105.
  // The other two get no 38 and come out at the final Expire, in the order their 6 arrived.
  EXPECT_EQ(Decoded(messages), (V{"[#0] RPN $0000 (0) = 261 ($0105), channel 2",
                                  "[#0] NRPN $0768 (1000) = 64, channel 1", "[#1] NRPN $0102 (130) = 3, channel 1"}));
}

// A release ends the wait, not the link between a 6 and its 38: a 38 at 80 ms still gives 64 * 128
// + 1 = 8193, below the 7-bit line already shown. A second 6 releases the first and replaces it,
// so 11 * 128 + 3 = 1411. A new selection breaks the link.
TEST(ParameterDecoder, WhereAValueWithoutItsLsbShows) {
  // The wait is over at exactly 50 ms: a note on another channel at 50 comes below the released
  // value, while one at 49 leaves it waiting. The same channel on another port does not release it
  // either. A 38 of 0 still makes a 14-bit value, 64 * 128 + 0 = 8192.
  const struct {
    const char* what;
    std::vector<Msg> messages;
    V lines;
  } cases[] = {
      {"a message on the same channel releases it before its own line",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}, {0, 0x90, 60, 100, 1}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1", "[#0] 90 3C 64 (Note ON)"}},
      {"a message after the wait releases it before its own line",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}, {0, 0x91, 60, 100, 50}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1", "[#0] 91 3C 64 (Note ON)"}},
      {"other channels within the wait do not release it",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}, {0, 0x91, 60, 100, 49}, {1, 0xB0, 7, 1, 49},
        {0, 0xB0, 38, 0, 49}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] 91 3C 64 (Note ON)", "[#1] B0 07 01 (Controller)", "[#0] B0 26 00 (Controller)",
        "[#0] NRPN $0768 (1000) = 8192 ($2000), channel 1"}},
      {"a late 38 adds the 14-bit line after the 7-bit one",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}, {0, 0xB0, 38, 1, 80}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 40 (Controller)",
        "[#0] NRPN $0768 (1000) = 64, channel 1", "[#0] B0 26 01 (Controller)",
        "[#0] NRPN $0768 (1000) = 8193 ($2001), channel 1"}},
      {"each data entry of the selection shows",
       {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 2}, {0, 0xB0, 6, 10}, {0, 0xB0, 6, 11, 1}, {0, 0xB0, 38, 3, 2}},
       {"[#0] B0 65 00 (Controller)", "[#0] B0 64 02 (Controller)", "[#0] B0 06 0A (Controller)",
        "[#0] RPN $0002 (2) = 10, channel 1", "[#0] B0 06 0B (Controller)", "[#0] B0 26 03 (Controller)",
        "[#0] RPN $0002 (2) = 1411 ($0583), channel 1"}},
      {"a 38 after a new selection without its 6 gives nothing",
       {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 1}, {0, 0xB0, 98, 105, 1}, {0, 0xB0, 38, 3, 2}},
       {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)", "[#0] B0 06 01 (Controller)",
        "[#0] NRPN $0768 (1000) = 1, channel 1", "[#0] B0 62 69 (Controller)", "[#0] B0 26 03 (Controller)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pane(c.messages), c.lines) << c.what;
}

TEST(ParameterDecoder, WaitEndsAtItsDeadlineOrWhenTaken) {
  ParameterDecoder d(ParameterDecoder::Mode::kWaitForLsb);
  EXPECT_EQ(d.NextDeadline(), std::nullopt);
  Pane(d, {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64, 10}, {0, 0xB5, 101, 0, 20}, {0, 0xB5, 100, 0, 20},
           {0, 0xB5, 6, 1, 20}},
       std::nullopt);
  // Of the two waiting values the earlier deadline is reported, 10 + 50 = 60 ms. Expire returns
  // nothing at 59; at exactly 60 it returns the first value and leaves the second, due at 70.
  EXPECT_EQ(d.NextDeadline(), At(10) + ParameterDecoder::kLsbWait);
  EXPECT_EQ(d.Expire(At(59)), std::vector<DecodedParameter>{});
  const std::vector<DecodedParameter> first = d.Expire(At(60));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (DecodedParameter{ParameterKind::kNrpn, 0, 0, 1000, 64, false}));
  EXPECT_EQ(d.NextDeadline(), At(20) + ParameterDecoder::kLsbWait);

  // Taken at once, whatever the time.
  const std::vector<DecodedParameter> rest = d.TakeWaiting();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], (DecodedParameter{ParameterKind::kRpn, 0, 5, 0, 1, false}));
  EXPECT_EQ(d.NextDeadline(), std::nullopt);

  // A clock set back ends the wait rather than prolonging it.
  d.Feed(0, 0xB0, 6, 9, At(100));
  // The 6 just fed needed no new 99 and 98, because a selection outlives the values taken from it.
  // It is due at 150 ms, yet a time before its arrival releases it.
  EXPECT_EQ(d.Expire(At(-5000)).size(), 1u);
}

TEST(ParameterDecoder, ResetForgetsSelectionsAndWaitingValues) {
  ParameterDecoder d(ParameterDecoder::Mode::kWaitForLsb);
  Pane(d, {{0, 0xB0, 99, 7}, {0, 0xB0, 98, 104}, {0, 0xB0, 6, 64}}, std::nullopt);
  d.Reset();
  EXPECT_EQ(d.NextDeadline(), std::nullopt);
  EXPECT_EQ(d.TakeWaiting(), std::vector<DecodedParameter>{});
  // Had the selection survived Reset, this 6 would start a wait and not complete a value. An empty
  // `completed` alone would not show that, so TakeWaiting is checked as well.
  const ParameterStep step = d.Feed(0, 0xB0, 6, 1, At(0));
  EXPECT_EQ(step.completed, std::nullopt);
  EXPECT_EQ(d.TakeWaiting(), std::vector<DecodedParameter>{});
}

TEST(ParameterDecoder, FormatsLines) {
  // The last field decides whether the value gets its $ form, so a 14-bit 0 reads 0 ($0000).
  // Channels are stored from 0 and shown from 1; ports are shown as stored.
  const struct {
    DecodedParameter p;
    const char* line;
  } cases[] = {
      {{ParameterKind::kNrpn, 0, 0, 1000, 64, false}, "[#0] NRPN $0768 (1000) = 64, channel 1"},
      {{ParameterKind::kRpn, 12, 15, 0, 8256, true}, "[#12] RPN $0000 (0) = 8256 ($2040), channel 16"},
      {{ParameterKind::kRpn, 1, 3, 16383, 0, true}, "[#1] RPN $7F7F (16383) = 0 ($0000), channel 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatParameterLine(c.p), c.line);
}

}  // namespace
}  // namespace quillon
