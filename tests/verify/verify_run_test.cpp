#include "verify/verify_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "midi/device_reports.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// One ticked output that takes everything.
class TakingOutput : public OutputFanOut {
 public:
  int OutputCount() const override { return 1; }
  bool Ticked(int) const override { return true; }
  std::optional<std::string> Send(int, uint8_t, uint8_t, uint8_t) override { return std::nullopt; }
  void LogSent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
  void LogNotSent(int, std::string_view) override {}
  void Pause(unsigned) override {}
};

Bytes Value(uint32_t v) { return midi::ValueReport(v); }

// Rows of controllers 1, 2, 3, ... with the given values.
struct Table {
  TableGrid grid;
  SgItems items;
  explicit Table(const std::vector<int>& values) : grid(static_cast<int>(values.size()) + 1) {
    for (size_t i = 0; i < values.size(); ++i) {
      grid.RowCells(static_cast<int>(i) + 1) = {"CC", std::to_string(i + 1), "Row", std::to_string(values[i]),
                                                "Track", "127"};
    }
    RebuildRecords(grid, items);
  }
};

// A scripted device: each event comes at a time after the send of a row
// (its index into the rows sent so far).
struct Answer {
  size_t afterRow;
  std::chrono::microseconds at;
  Bytes bytes;
};

struct Outcome {
  std::vector<VerifyRowResult> results;
  // How long each send took: the hand-over to the driver lies within it.
  std::vector<std::chrono::microseconds> sendTimes;
  // From each row's first answer to the next row's send.
  std::vector<std::chrono::microseconds> gaps;
};

// Drives a run as a command does, on the real clock: the answers are
// stamped at their times after the sends and fed, in the order of their
// stamps, once their time has come.
Outcome RunRows(const std::vector<int>& values, const std::vector<Answer>& script, VerifyTiming timing = {}) {
  Table table(values);
  std::vector<int> rows;
  for (size_t i = 0; i < values.size(); ++i) rows.push_back(static_cast<int>(i) + 1);
  VerifyRun run(rows, timing);
  TakingOutput out;
  std::vector<VerifyClock::time_point> sent;
  std::vector<bool> fed(script.size(), false);
  Outcome outcome;
  const VerifyClock::time_point ceiling = VerifyClock::now() + 60s;
  while (!run.Finished() && VerifyClock::now() < ceiling) {
    while (run.CanSend()) {
      sent.push_back(VerifyClock::now());
      if (!outcome.results.empty() && outcome.results.back().latencyUs) {
        const auto answered = sent[sent.size() - 2] + std::chrono::microseconds(*outcome.results.back().latencyUs);
        outcome.gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(sent.back() - answered));
      }
      if (std::optional<VerifyRowResult> r = run.SendNext(table.grid, table.items, out, 0)) {
        outcome.results.push_back(*r);
      }
      outcome.sendTimes.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(VerifyClock::now() - sent.back()));
    }
    const VerifyClock::time_point now = VerifyClock::now();
    std::vector<IncomingEvent> due;
    for (size_t i = 0; i < script.size(); ++i) {
      if (fed[i] || script[i].afterRow >= sent.size() || sent[script[i].afterRow] + script[i].at > now) continue;
      fed[i] = true;
      due.push_back({0, script[i].bytes, sent[script[i].afterRow] + script[i].at});
    }
    std::sort(due.begin(), due.end(), [](const IncomingEvent& a, const IncomingEvent& b) { return a.arrival < b.arrival; });
    for (const IncomingEvent& e : due) run.Feed(e);
    if (std::optional<VerifyRowResult> r = run.Poll(now)) outcome.results.push_back(std::move(*r));
    std::this_thread::sleep_for(50us);
  }
  return outcome;
}

// Each row passes with its latency and sits out a quiet time of half the
// least latency (the device answers in 3 ms and then in 6: 1.5 ms each), or
// at least kMinQuiet when the device is fast.
TEST(VerifyRun, EachRowSitsOutHalfTheLeastLatency) {
  const Outcome o = RunRows({10, 20, 30}, {{0, 3ms, Value(10)}, {1, 6ms, Value(20)}, {2, 3ms, Value(30)}});
  ASSERT_EQ(o.results.size(), 3u);
  const int64_t latencies[] = {3000, 6000, 3000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(o.results[i].verdict, Verdict::Pass) << o.results[i].row << " " << o.results[i].answer;
    ASSERT_TRUE(o.results[i].latencyUs);
    // The answer came `latencies[i]` after the send began; the hand-over was
    // within the send.
    EXPECT_LE(*o.results[i].latencyUs, latencies[i]);
    EXPECT_GE(*o.results[i].latencyUs, latencies[i] - o.sendTimes[i].count() - 1);
  }
  ASSERT_EQ(o.gaps.size(), 2u);
  for (const auto gap : o.gaps) EXPECT_GE(gap, 1400us);

  const Outcome fast = RunRows({10, 20}, {{0, 100us, Value(10)}, {1, 100us, Value(20)}});
  ASSERT_EQ(fast.gaps.size(), 1u);
  EXPECT_GE(fast.gaps[0], VerifyRun::kMinQuiet - 100us);
}

// What may come in a row's quiet time or after it, and what it does to the
// two rows; the device answers in 3 ms (quiet time 1.5 ms).
TEST(VerifyRun, AnswersInTheQuietTimeAreTheRowsOwn) {
  const struct {
    const char* what;
    std::vector<Answer> script;
    Verdict first, second;
    std::string firstAnswer, secondAnswer;
  } cases[] = {
      {"a second answer with another value fails the row",
       {{0, 3ms, Value(10)}, {0, 3500us, Value(11)}, {1, 3ms, Value(20)}}, Verdict::Fail, Verdict::Pass,
       "Value: <10> / Value: <11>", "Value: <20>"},
      // The next row's value, before the next row could have been answered:
      // never taken for it.
      {"an early answer with the next row's value is the row before's",
       {{0, 3ms, Value(10)}, {0, 3500us, Value(20)}}, Verdict::Fail, Verdict::NoAnswer, "Value: <10> / Value: <20>",
       ""},
      {"a flood of the value sent passes", {{0, 3ms, Value(10)}, {0, 3200us, Value(10)}, {0, 3400us, Value(10)},
                                             {0, 3600us, Value(10)}, {1, 3ms, Value(20)}},
       Verdict::Pass, Verdict::Pass, "Value: <10>", "Value: <20>"},
      {"an error after the value fails the row",
       {{0, 3ms, Value(10)}, {0, 3800us, midi::ErrorReport(midi::kCmdErr)}, {1, 3ms, Value(20)}}, Verdict::Fail,
       Verdict::Pass, "Value: <10> / Error: <1> [ CmdErr ]", "Value: <20>"},
      // An echo comes at once and its input may carry anything else: the
      // row stays open for kMaxQuiet.
      {"an echo, then another value 5 ms later, fails the row",
       {{0, 50us, {0xB0, 1, 10}}, {0, 5ms, {0xB0, 1, 11}}, {1, 50us, {0xB0, 2, 20}}}, Verdict::Fail, Verdict::Pass,
       "Echo: <10> / Echo: <11>", "Echo: <20>"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunRows({10, 20}, c.script, VerifyTiming{100ms, 10ms, 100ms});
    ASSERT_EQ(o.results.size(), 2u) << c.what;
    EXPECT_EQ(o.results[0].verdict, c.first) << c.what;
    EXPECT_EQ(o.results[0].answer, c.firstAnswer) << c.what;
    EXPECT_EQ(o.results[1].verdict, c.second) << c.what;
    EXPECT_EQ(o.results[1].answer, c.secondAnswer) << c.what;
  }
}

// A row without an answer in time stays open for the late grace, and the
// next row waits for it: the late answer is shown for the silent row and
// never taken for the next one, whose own answer decides.
TEST(VerifyRun, ALateAnswerStaysWithItsRow) {
  const Outcome o = RunRows({10, 10}, {{0, 150ms, Value(10)}, {1, 2ms, Value(11)}}, VerifyTiming{100ms, 10ms, 100ms});
  ASSERT_EQ(o.results.size(), 2u);
  EXPECT_EQ(o.results[0].verdict, Verdict::NoAnswer);
  EXPECT_EQ(o.results[0].answer, "late: Value: <10>");
  EXPECT_FALSE(o.results[0].latencyUs);
  EXPECT_EQ(o.results[1].verdict, Verdict::Fail);
  EXPECT_EQ(o.results[1].answer, "Value: <11>");
}

// Rows that are done at once (a number that is no number) do not hold up
// the others; rows the table lost meanwhile are passed over.
TEST(VerifyRun, RowsDoneAtOnceAndRowsGone) {
  Table table({10, 20});
  table.grid.RowCells(1).Set(col_param_nr, "abc");
  VerifyRun run({1, 2, 9}, VerifyTiming{});
  TakingOutput out;
  ASSERT_TRUE(run.CanSend());
  const std::optional<VerifyRowResult> first = run.SendNext(table.grid, table.items, out, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->verdict, Verdict::Fail);
  EXPECT_EQ(first->answer.rfind("Not sent: ", 0), 0u) << first->answer;
  EXPECT_FALSE(run.SendNext(table.grid, table.items, out, 0));
  EXPECT_TRUE(run.RowOpen());
  EXPECT_FALSE(run.CanSend());
  run.Feed({0, Value(20), VerifyClock::now()});
  const std::optional<VerifyRowResult> done = run.Poll(VerifyClock::now() + 1s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->verdict, Verdict::Pass);
  // Row 9 is not in the table: nothing is sent for it and the run ends.
  EXPECT_TRUE(run.CanSend());
  EXPECT_FALSE(run.SendNext(table.grid, table.items, out, 0));
  EXPECT_TRUE(run.Finished());
  EXPECT_EQ(run.RowsDone(), 2u);
}

}  // namespace
}  // namespace quillon
