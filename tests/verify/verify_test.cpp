/*
 * Covers the steps from sending a table row to judging the device's reply. RecordingFanOut keeps
 * the messages a row put out, ExpectedAnswerOf derives from such messages which controller,
 * parameter and value should come back, and AnswerMatcher weighs incoming events against that. A
 * matcher handles one row at a time: Begin opens the row, Feed hands over events, and Poll yields
 * the verdict once the row's time is up. Time points are made up and passed in, so the tests need
 * no sleeping and can check exact deadlines.
 */
#include "verify/verify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "midi/device_reports.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Sent = std::vector<SentMessage>;

// Outputs 0..count-1, all ticked; `refusing` refuses every message.
class Outputs : public OutputFanOut {
 public:
  // Pass -1 for `refusing` when no output should refuse: it matches neither an index nor kAll.
  Outputs(int count, int refusing) : count_(count), refusing_(refusing) {}
  int OutputCount() const override { return count_; }
  bool Ticked(int) const override { return true; }
  std::optional<std::string> Send(int i, uint8_t, uint8_t, uint8_t) override {
    // Counted before the refusal, so `sends` is the number of attempts; the test relies on this to
    // check that each attempt is logged either as sent or as not sent.
    ++sends;
    if (i == refusing_ || refusing_ == kAll) return std::string("busy");
    return std::nullopt;
  }
  void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override { ++logged; }
  void LogNotSent(int, std::string_view) override { ++notSent; }
  void Pause(unsigned) override { ++pauses; }
  static constexpr int kAll = -2;
  int sends = 0, logged = 0, notSent = 0, pauses = 0;

 private:
  int count_;
  int refusing_;
};

// Three outputs are offered each message, yet it is kept once, provided at least one of them takes
// it. When all refuse, nothing is kept. Parameter numbers go out as two 7-bit halves: 1000 = 7 *
// 128 + 104 gives the values 7 and 104, and $0102 gives 1 and 2. "CC+2" raises the status byte
// from 0xB0 to 0xB2.
TEST(RecordingFanOut, KeepsWhatSendRowPutOutOnceAndPassesEverythingOn) {
  const struct {
    TableGrid::Row row;
    int refusing;
    int messages;  // sent to each output
    Sent kept;
  } cases[] = {
      {{"CC+2", "7", "", "100", "Track", "127"}, -1, 1, {{0xB2, 7, 100}}},
      // The first output visited refuses: the message is kept from the next.
      {{"RPN", "$0102", "", "5", "Numeric", "127"}, 2, 3, {{0xB0, 101, 1}, {0xB0, 100, 2}, {0xB0, 6, 5}}},
      {{"NRPN", "1000", "", "64", "Track", "127"}, 0, 3, {{0xB0, 99, 7}, {0xB0, 98, 104}, {0xB0, 6, 64}}},
      {{"CC", "7", "", "100", "Track", "127"}, Outputs::kAll, 1, {}},
      {{"CC", "7", "", "100", "Ignore", "127"}, -1, 0, {}},
  };
  for (const auto& c : cases) {
    TableGrid grid(2);
    grid.RowCells(1) = c.row;
    SgItems items;
    RebuildRecords(grid, items);
    Outputs outputs(3, c.refusing);
    RecordingFanOut recorder(outputs);
    SendRow(grid, items, 1, recorder, 0);
    EXPECT_EQ(recorder.Messages(), c.kept) << c.row[0] << " " << c.row[1];
    // One output's refusal must not keep a message from the others, so the count is three per
    // message in the refusing cases as well.
    EXPECT_EQ(outputs.sends, 3 * c.messages);
    EXPECT_EQ(outputs.logged + outputs.notSent, outputs.sends);
    recorder.Clear();
    EXPECT_TRUE(recorder.Messages().empty());
  }
}

// Two 7-bit halves join as coarse * 128 + fine: 5 * 128 + 26 = 666, and 127 * 128 + 127 = 16383.
// The fine half must have a controller number 32 above the coarse one and the same channel; 39
// after 8 therefore stands alone with the value 26. Controllers 6 and 38 join only while a
// parameter is selected.
TEST(ExpectedAnswer, FollowsTheRowsMessages) {
  using K = ExpectedAnswer;
  const struct {
    const char* what;
    Sent sent;
    bool any;
    K::Kind kind;
    uint8_t status, controller, msb, lsb;
    bool fourteenBit;
    uint32_t value;
  } cases[] = {
      {"controller", {{0xB2, 7, 100}}, true, K::Controller, 0xB2, 7, 0, 0, false, 100},
      {"RPN", {{0xB0, 101, 1}, {0xB0, 100, 2}, {0xB0, 6, 5}}, true, K::Rpn, 0xB0, 6, 1, 2, false, 5},
      {"NRPN", {{0xB3, 99, 7}, {0xB3, 98, 104}, {0xB3, 6, 64}}, true, K::Nrpn, 0xB3, 6, 7, 104, false, 64},
      {"NRPN 14-bit", {{0xB0, 99, 7}, {0xB0, 98, 104}, {0xB0, 6, 5}, {0xB0, 38, 26}}, true, K::Nrpn, 0xB0, 38, 7, 104,
       true, 666},
      {"data entry without a selection", {{0xB0, 6, 5}}, true, K::Controller, 0xB0, 6, 0, 0, false, 5},
      {"14-bit controller", {{0xB2, 7, 5}, {0xB2, 39, 26}}, true, K::Controller, 0xB2, 7, 0, 0, true, 666},
      {"14-bit controller 0 at its top", {{0xB0, 0, 127}, {0xB0, 32, 127}}, true, K::Controller, 0xB0, 0, 0, 0, true,
       16383},
      {"controller 39 alone", {{0xB0, 39, 26}}, true, K::Controller, 0xB0, 39, 0, 0, false, 26},
      {"39 after controller 8", {{0xB0, 8, 5}, {0xB0, 39, 26}}, true, K::Controller, 0xB0, 39, 0, 0, false, 26},
      {"39 after 7 on another channel", {{0xB1, 7, 5}, {0xB0, 39, 26}}, true, K::Controller, 0xB0, 39, 0, 0, false,
       26},
      {"38 after data entry without a selection", {{0xB0, 6, 5}, {0xB0, 38, 26}}, true, K::Controller, 0xB0, 38, 0, 0,
       false, 26},
      {"RPN 14-bit", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 127}, {0xB0, 38, 127}}, true, K::Rpn, 0xB0, 38, 0, 0,
       true, 16383},
      {"selection on another channel", {{0xB1, 101, 0}, {0xB1, 100, 0}, {0xB0, 6, 5}}, true, K::Controller, 0xB0, 6,
       0, 0, false, 5},
      {"RPN closed by the RPN null", {{0xB0, 101, 1}, {0xB0, 100, 2}, {0xB0, 6, 5}, {0xB0, 101, 127}, {0xB0, 100, 127}},
       true, K::Rpn, 0xB0, 6, 1, 2, false, 5},
      {"NRPN 14-bit closed by the RPN null",
       {{0xB0, 99, 7}, {0xB0, 98, 104}, {0xB0, 6, 5}, {0xB0, 38, 26}, {0xB0, 101, 127}, {0xB0, 100, 127}}, true,
       K::Nrpn, 0xB0, 38, 7, 104, true, 666},
      {"null parameter", {{0xB0, 101, 127}, {0xB0, 100, 127}, {0xB0, 6, 5}}, true, K::Controller, 0xB0, 6, 0, 0,
       false, 5},
      {"a controller row numbered 101", {{0xB0, 101, 3}}, true, K::Controller, 0xB0, 101, 0, 0, false, 3},
      {"no controller", {{0x90, 60, 100}, {0xC0, 1, 0}}, false, K::Controller, 0, 0, 0, 0, false, 0},
      {"nothing", {}, false, K::Controller, 0, 0, 0, 0, false, 0},
  };
  // A data entry belongs to a parameter only if the selection before it is on the same channel and
  // is not the null 127/127; otherwise it is expected back as plain controller 6. A null sent
  // after the data entry merely closes the parameter, and the expected answer stays that of the
  // data entry.
  for (const auto& c : cases) {
    const auto e = ExpectedAnswerOf(c.sent);
    ASSERT_EQ(e.has_value(), c.any) << c.what;
    if (!e) continue;
    EXPECT_EQ(e->kind, c.kind) << c.what;
    EXPECT_EQ(e->status, c.status) << c.what;
    // For a 14-bit value a plain controller keeps its coarse number (7 for the pair 7 and 39),
    // while a parameter takes that of the fine data entry, 38.
    EXPECT_EQ(e->controller, c.controller) << c.what;
    // Plain controllers have no parameter number; the zeros in their table rows are fillers.
    if (c.kind != K::Controller) {
      EXPECT_EQ(e->paramMsb, c.msb) << c.what;
      EXPECT_EQ(e->paramLsb, c.lsb) << c.what;
    }
    EXPECT_EQ(e->fourteenBit, c.fourteenBit) << c.what;
    EXPECT_EQ(e->value, c.value) << c.what;
  }
}

// --- The matcher, fed with events at times relative to the row's start ---

struct Ev {
  // The input the event came in on. An echo whose parts are split between two inputs does not
  // count as an answer.
  int port;
  Bytes bytes;
  int ms;  // arrival, milliseconds after the row's send started (negative: before)
};

Bytes Value(uint32_t v) { return midi::ValueReport(v); }
Bytes Error(uint8_t flags) { return midi::ErrorReport(flags); }

const Sent kCc = {{0xB0, 7, 100}};
// Same parameter halves and value as kNrpn; only the selecting controllers differ, 101/100 here
// and 99/98 there, so an RPN echo must not answer the NRPN row.
const Sent kRpn = {{0xB0, 101, 0}, {0xB0, 100, 2}, {0xB0, 6, 64}};
const Sent kNrpn = {{0xB0, 99, 0}, {0xB0, 98, 2}, {0xB0, 6, 64}};
// Like kCc14 this carries 666. A device may report 5 after the coarse half and 666 after the fine
// one, so the report of 5 must not be judged as the row's answer.
const Sent kNrpn14 = {{0xB0, 99, 0}, {0xB0, 98, 2}, {0xB0, 6, 5}, {0xB0, 38, 26}};
const Sent kCc14 = {{0xB0, 7, 5}, {0xB0, 39, 26}};

std::vector<Ev> Flood(Bytes report, int count) {
  std::vector<Ev> events;
  for (int i = 0; i < count; ++i) events.push_back({0, report, 1});
  return events;
}

// The row passes when the counted answers all carry the value sent; a different value, an error or
// a malformed report fails it even if the right value came first. Repeats of a value are shown
// once, and different answers are joined with " / " in order of arrival, not of feeding. Events
// that do not fit the row, such as another channel or parameter, leave it unanswered.
TEST(AnswerMatcher, Verdicts) {
  const VerifyClock::time_point start{std::chrono::hours(1)};
  // Begins like the device's report but lacks the closing F7, so it counts as a broken answer,
  // whereas foreign SysEx is passed over.
  const Bytes malformed = {0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x00, 0x64};
  Bytes longGarbage = {0xF0, 0x00, 0x20, 0x04, 0x33, 0x06};
  // Longer than the answer text shows: that prints the first twelve bytes, six of the header and
  // six of 0x11, then "...".
  longGarbage.resize(40, 0x11);
  const struct {
    const char* what;
    Sent sent;
    std::vector<Ev> events;
    Verdict verdict;
    std::string answer;
  } cases[] = {
      // The kinds of answer.
      {"value report of the value sent", kCc, {{0, Value(100), 2}}, Verdict::Pass, "Value: <100>"},
      {"value report of another value", kCc, {{0, Value(99), 2}}, Verdict::Fail, "Value: <99>"},
      {"error report", kCc, {{0, Error(midi::kCmdErr), 2}}, Verdict::Fail, "Error: <1> [ CmdErr ]"},
      {"echo", kCc, {{0, {0xB0, 7, 100}, 0}}, Verdict::Pass, "Echo: <100>"},
      {"echo of another value", kCc, {{0, {0xB0, 7, 90}, 0}}, Verdict::Fail, "Echo: <90>"},
      {"RPN echo", kRpn, {{1, {0xB0, 101, 0}, 0}, {1, {0xB0, 100, 2}, 0}, {1, {0xB0, 6, 64}, 0}}, Verdict::Pass,
       "Echo: <64>"},
      {"RPN report", kRpn, {{1, Value(64), 3}}, Verdict::Pass, "Value: <64>"},
      {"14-bit NRPN: the device's two reports", kNrpn14, {{0, Value(5), 1}, {0, Value(666), 1}}, Verdict::Pass,
       "Value: <666>"},
      {"14-bit NRPN echo", kNrpn14,
       {{0, {0xB0, 99, 0}, 0}, {0, {0xB0, 98, 2}, 0}, {0, {0xB0, 6, 5}, 0}, {0, {0xB0, 38, 26}, 0}}, Verdict::Pass,
       "Echo: <666>"},
      {"14-bit NRPN: the data entry's report only", kNrpn14, {{0, Value(5), 1}}, Verdict::NoAnswer, ""},
      {"14-bit controller: the device's two reports", kCc14, {{0, Value(5), 1}, {0, Value(666), 1}}, Verdict::Pass,
       "Value: <666>"},
      {"14-bit controller: the fine part taken alone", kCc14, {{0, Value(5), 1}, {0, Value(26), 1}}, Verdict::Fail,
       "Value: <26>"},
      {"14-bit controller: the coarse part's report only", kCc14, {{0, Value(5), 1}}, Verdict::NoAnswer, ""},
      {"14-bit controller echo", kCc14, {{0, {0xB0, 7, 5}, 0}, {0, {0xB0, 39, 26}, 0}}, Verdict::Pass, "Echo: <666>"},
      {"14-bit controller echo of another value", kCc14, {{0, {0xB0, 7, 5}, 0}, {0, {0xB0, 39, 27}, 0}},
       Verdict::Fail, "Echo: <667>"},
      {"14-bit controller: the fine part's echo alone", kCc14, {{0, {0xB0, 39, 26}, 0}}, Verdict::NoAnswer, ""},
      {"14-bit controller: another controller between the echoes", kCc14,
       {{0, {0xB0, 7, 5}, 0}, {0, {0xB0, 10, 1}, 0}, {0, {0xB0, 39, 26}, 0}}, Verdict::NoAnswer, ""},
      {"14-bit controller: the echoes on different inputs", kCc14, {{0, {0xB0, 7, 5}, 0}, {1, {0xB0, 39, 26}, 0}},
       Verdict::NoAnswer, ""},
      {"no answer", kCc, {}, Verdict::NoAnswer, ""},
      // What is no answer.
      {"echo on another channel", kCc, {{0, {0xB1, 7, 100}, 0}}, Verdict::NoAnswer, ""},
      {"another controller", kCc, {{0, {0xB0, 10, 100}, 0}}, Verdict::NoAnswer, ""},
      {"notes, identity reply, other SysEx", kCc,
       {{0, {0x90, 7, 100}, 1},
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x00, 0x20, 0x04, 0x33, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}, 1},
        {0, {0xF0, 0x41, 0x10, 0x42, 0xF7}, 1}},
       Verdict::NoAnswer, ""},
      {"a later block of a long SysEx", kCc, {{0, {0x00, 0x20, 0x04, 0x33, 0x06, 0x00, 0x64, 0xF7}, 1}},
       Verdict::NoAnswer, ""},
      {"data entry echo of another parameter", kRpn,
       {{0, {0xB0, 101, 0}, 0}, {0, {0xB0, 100, 3}, 0}, {0, {0xB0, 6, 64}, 0}}, Verdict::NoAnswer, ""},
      {"NRPN row, RPN echo with the same numbers", kNrpn,
       {{0, {0xB0, 101, 0}, 0}, {0, {0xB0, 100, 2}, 0}, {0, {0xB0, 6, 64}, 0}}, Verdict::NoAnswer, ""},
      {"data entry echo without a selection", kRpn, {{0, {0xB0, 6, 64}, 0}}, Verdict::NoAnswer, ""},
      {"selection and data entry on different inputs", kRpn,
       {{0, {0xB0, 101, 0}, 0}, {0, {0xB0, 100, 2}, 0}, {1, {0xB0, 6, 64}, 0}}, Verdict::NoAnswer, ""},
      {"selection from before the row", kRpn,
       {{0, {0xB0, 101, 0}, -1}, {0, {0xB0, 100, 2}, -1}, {0, {0xB0, 6, 64}, 0}}, Verdict::NoAnswer, ""},
      // Bad input: stale, late, conflicting, flooding and malformed answers.
      {"an answer from before the row", kCc, {{0, Value(100), -1}}, Verdict::NoAnswer, ""},
      {"a late answer", kCc, {{0, Value(100), 400}}, Verdict::NoAnswer, "late: Value: <100>"},
      {"an answer after the late grace", kCc, {{0, Value(100), 700}}, Verdict::NoAnswer, ""},
      {"the row before's late answer, then this row's", kCc, {{0, Value(5), 1}, {0, Value(100), 3}}, Verdict::Fail,
       "Value: <5> / Value: <100>"},
      {"this row's answer, then an error", kCc, {{0, Value(100), 1}, {0, Error(midi::kCmdErr), 5}}, Verdict::Fail,
       "Value: <100> / Error: <1> [ CmdErr ]"},
      {"an answer after the settle time changes nothing", kCc, {{0, Value(100), 1}, {0, Value(5), 20}},
       Verdict::Pass, "Value: <100>"},
      {"echo and report agree", kCc, {{0, {0xB0, 7, 100}, 0}, {1, Value(100), 1}}, Verdict::Pass, "Echo: <100>"},
      {"the first by arrival decides, whatever the order fed", kCc, {{0, Value(100), 6}, {1, Value(7), 2}},
       Verdict::Fail, "Value: <7> / Value: <100>"},
      {"a flood of the value sent", kCc, Flood(Value(100), 200), Verdict::Pass, "Value: <100>"},
      {"a flood beyond what is kept", kCc, Flood(Value(100), 300), Verdict::Fail, "Value: <100> / 44 more answers"},
      {"a flood with one other value", kCc,
       [] {
         auto f = Flood(Value(100), 50);
         f.push_back({0, Value(101), 2});
         return f;
       }(),
       Verdict::Fail, "Value: <100> / Value: <101>"},
      {"malformed report", kCc, {{0, malformed, 1}}, Verdict::Fail, "Malformed report: F0 00 20 04 33 06 00 64"},
      {"long malformed report", kCc, {{0, longGarbage, 1}}, Verdict::Fail,
       "Malformed report: F0 00 20 04 33 06 11 11 11 11 11 11 ..."},
      {"malformed report, then the right value", kCc, {{0, malformed, 1}, {0, Value(100), 2}}, Verdict::Fail,
       "Malformed report: F0 00 20 04 33 06 00 64 / Value: <100>"},
  };
  // In the flood of 300 equal reports, 256 are kept and the other 44 only counted, which fails the
  // row although each had the value sent; the flood of 200 fits and passes.
  for (const auto& c : cases) {
    // A new matcher for each case keeps a selection or coarse half fed in one case from completing
    // an echo in the next.
    AnswerMatcher matcher;
    ASSERT_TRUE(matcher.Begin(c.sent, start)) << c.what;
    for (const Ev& e : c.events) matcher.Feed({e.port, e.bytes, start + std::chrono::milliseconds(e.ms)});
    const auto outcome = matcher.Poll(start + 10s);
    ASSERT_TRUE(outcome) << c.what;
    EXPECT_EQ(outcome->verdict, c.verdict) << c.what;
    EXPECT_EQ(outcome->answer, c.answer) << c.what;
    EXPECT_FALSE(matcher.RowOpen()) << c.what;
    EXPECT_FALSE(matcher.Poll(start + 20s)) << c.what << ": a row's outcome comes once";
  }
}

// The timing gives 100 ms for an answer, 10 ms to settle after the first one, and 50 ms of late
// grace. With no answer the row completes at 100 + 50 = 150 ms; an answer at 5 ms brings that
// forward to 5 + 10 = 15 ms. Poll returns nothing a millisecond earlier and the outcome at the
// exact time.
TEST(AnswerMatcher, ARowCompletesAfterTheSettleTimeOrTheLateGrace) {
  const VerifyClock::time_point start{std::chrono::hours(1)};
  const VerifyTiming timing{100ms, 10ms, 50ms};
  AnswerMatcher matcher(timing);
  EXPECT_FALSE(matcher.Begin({{0x90, 60, 1}}, start)) << "a note calls for no answer";
  EXPECT_FALSE(matcher.RowOpen());
  // With no row open the event is dropped. Were it held back, the row begun below at the same
  // `start` would complete at 10 ms instead of 150.
  matcher.Feed({0, Value(100), start});
  EXPECT_FALSE(matcher.Poll(start + 1h));

  ASSERT_TRUE(matcher.Begin(kCc, start));
  EXPECT_EQ(matcher.CompletesAt(), start + 150ms);
  EXPECT_FALSE(matcher.Poll(start + 149ms));
  matcher.Feed({0, Value(100), start + 5ms});
  EXPECT_EQ(matcher.CompletesAt(), start + 15ms);
  EXPECT_FALSE(matcher.Poll(start + 14ms));
  auto outcome = matcher.Poll(start + 15ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->verdict, Verdict::Pass);
  EXPECT_EQ(outcome->answers, 1);

  ASSERT_TRUE(matcher.Begin(kCc, start + 1s));
  EXPECT_FALSE(matcher.Poll(start + 1s + 149ms));
  outcome = matcher.Poll(start + 1s + 150ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->verdict, Verdict::NoAnswer);
}

// Rows one after the other: an answer for one row never counts for the
// next, whether it is handed over after the next row started or arrives in
// its window ahead of that row's own answer.
TEST(AnswerMatcher, ALateAnswerIsNotTakenForTheNextRow) {
  const VerifyClock::time_point t0{std::chrono::hours(1)};
  const VerifyTiming timing{100ms, 10ms, 100ms};
  AnswerMatcher matcher(timing);

  // Row 1 answered; its answer is handed over only after row 2 began.
  ASSERT_TRUE(matcher.Begin({{0xB0, 7, 5}}, t0));
  matcher.Feed({0, Value(5), t0 + 1ms});
  // Row 1 completes at 1 + 10 = 11 ms, so this poll closes it and the matcher is free for row 2.
  ASSERT_EQ(matcher.Poll(t0 + 20ms)->verdict, Verdict::Pass);
  ASSERT_TRUE(matcher.Begin({{0xB0, 8, 100}}, t0 + 20ms));
  // Stamped 15 ms, before row 2's start at 20 ms: the arrival time decides, not the moment of the
  // call.
  matcher.Feed({0, Value(5), t0 + 15ms});  // a second answer of row 1, handed over late
  EXPECT_EQ(matcher.Poll(t0 + 1s)->verdict, Verdict::NoAnswer);

  // Row 3 gets no answer in time; its answer comes in the late grace.
  ASSERT_TRUE(matcher.Begin({{0xB0, 9, 5}}, t0 + 2s));
  // 150 ms is past the 100 ms for an answer but before the grace ends at 200 ms. The value is
  // shown as late, and the verdict stays NoAnswer although 5 was the value sent.
  matcher.Feed({0, Value(5), t0 + 2s + 150ms});
  auto outcome = matcher.Poll(t0 + 2s + 200ms);
  EXPECT_EQ(outcome->verdict, Verdict::NoAnswer);
  EXPECT_EQ(outcome->answer, "late: Value: <5>");

  // Row 4: row 3's answer again, later still, ahead of row 4's own.
  ASSERT_TRUE(matcher.Begin({{0xB0, 10, 100}}, t0 + 3s));
  // This stamp lies inside row 4's window, so nothing tells the stray 5 from an answer to row 4.
  // The row stays open until 1 + 10 = 11 ms, the 100 at 2 ms is counted too, and the conflict
  // fails the row instead of hiding the stray value.
  matcher.Feed({0, Value(5), t0 + 3s + 1ms});
  matcher.Feed({0, Value(100), t0 + 3s + 2ms});
  outcome = matcher.Poll(t0 + 4s);
  EXPECT_EQ(outcome->verdict, Verdict::Fail);
  EXPECT_EQ(outcome->answer, "Value: <5> / Value: <100>");
}

}  // namespace
}  // namespace quillon
