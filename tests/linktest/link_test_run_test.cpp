#include "linktest/link_test_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "linktest/link_reports.h"
#include "linktest/link_text.h"
#include "link_path_fake.h"

namespace quillon::linktest {
namespace {

using namespace std::chrono_literals;
using test::FakePath;
using test::PathFaults;

// Every phase, kept short: the test path answers at once, so only a
// message that never comes makes the run wait (the settle time).
LinkTestOptions Fast() {
  LinkTestOptions o = LinkTestOptions::Quick();
  o.burstRates = {100000, 0};
  o.probeWait = 200ms;
  o.settle = 50ms;
  o.sysexStall = 50ms;
  o.latencySamples = 50;
  o.latencySpacing = 200us;
  return o;
}

// The probes are the first messages the path takes: message N of the path
// is message N - kProbes of the first burst.
constexpr size_t kProbes = 8;

struct FaultCase {
  const char* name;
  PathFaults faults;
  LinkVerdict verdict;
  const char* summary;  // the summary begins with it
  std::function<void(const LinkTestResult&)> check;
};

class LinkTestRunFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LinkTestRunFaults, FoundAndNamedWithItsPosition) {
  const FaultCase& c = GetParam();
  FakePath path(c.faults);
  LinkTestRun run(path, Fast());
  const LinkTestResult r = test::Drive(run);
  ASSERT_TRUE(run.Finished());
  EXPECT_EQ(r.Verdict(), c.verdict);
  EXPECT_EQ(LinkSummary(r).rfind(c.summary, 0), 0u) << LinkSummary(r);
  EXPECT_EQ(r.echo.echoed, kProbes);
  c.check(r);
}

const FaultCase kFaultCases[] = {
    {"Clean", {}, LinkVerdict::Ok,
     "Link OK: 0 lost, 0 reordered, SysEx whole up to 4,096 bytes, latency median 30 \xC2\xB5s (p95 30 \xC2\xB5s)",
     [](const LinkTestResult& r) {
       ASSERT_EQ(r.bursts.size(), 2u);
       EXPECT_EQ(r.bursts[0].offeredPerS, 100000u);
       EXPECT_EQ(r.bursts[1].offeredPerS, 0u);
       for (const BurstResult& b : r.bursts) EXPECT_EQ(b.received, 1000u);
       ASSERT_EQ(r.sysex.size(), 5u);
       for (const SysExStep& s : r.sysex) EXPECT_TRUE(s.whole) << s.size;
       EXPECT_EQ(r.sysexRefusedSize, 0u);
       ASSERT_TRUE(r.latency);
       EXPECT_EQ(r.latency->samplesUs, std::vector<int64_t>(50, 30));
     }},
    {"DropsEvery100thMessage", {.dropEvery = 100}, LinkVerdict::Fault,
     "Link fault: 10 lost in the burst at 100,000/s (the first: message 92)",
     [](const LinkTestResult& r) {
       // A burst with a loss ends the bursts; the ladder and the latency
       // still run.
       ASSERT_EQ(r.bursts.size(), 1u);
       EXPECT_EQ(r.bursts[0].lost, 10u);
       EXPECT_EQ(r.bursts[0].firstLost, 100 - kProbes);
       EXPECT_EQ(r.bursts[0].reordered, 0u);
       EXPECT_EQ(r.sysexLargest, 4096u);
       ASSERT_TRUE(r.latency);
     }},
    {"SwapsTwoMessages", {.swapAt = 500}, LinkVerdict::Fault,
     "Link fault: 1 reordered in the burst at 100,000/s (message 492 came after 493)",
     [](const LinkTestResult& r) {
       ASSERT_EQ(r.bursts.size(), 1u);
       EXPECT_EQ(r.bursts[0].lost, 0u);
       EXPECT_EQ(r.bursts[0].reordered, 1u);
       EXPECT_EQ(r.bursts[0].firstReordered, 500 - kProbes);
     }},
    {"CutsSysExAfter1000Bytes", {.cutSysExAfter = 1000}, LinkVerdict::Fault,
     "Link fault: SysEx of 1,024 bytes cut at 1,000",
     [](const LinkTestResult& r) {
       ASSERT_EQ(r.sysex.size(), 4u);  // 16, 64, 256 whole, then 1024 ends the ladder
       const SysExStep& s = r.sysex.back();
       EXPECT_FALSE(s.whole);
       EXPECT_EQ(s.receivedBytes, 1000u);
       EXPECT_EQ(s.firstDifference, 1000u);
       EXPECT_EQ(r.sysexLargest, 256u);
       EXPECT_EQ(r.bursts.size(), 2u);
       ASSERT_TRUE(r.latency);
       EXPECT_EQ(r.latency->lost, 0u);
     }},
    {"CorruptsByte517", {.corruptByte = 517}, LinkVerdict::Fault,
     "Link fault: SysEx of 1,024 bytes differs at byte 517",
     [](const LinkTestResult& r) {
       const SysExStep& s = r.sysex.back();
       EXPECT_EQ(s.size, 1024u);
       EXPECT_EQ(s.receivedBytes, 1024u);
       EXPECT_EQ(s.firstDifference, 517u);
     }},
    // A refusal before sending is the output's limit, no fault of the
    // link: the sizes between are halved down to the limit itself.
    {"RefusesSysExLongerThan3000Bytes", {.sysexLimit = 3000}, LinkVerdict::Ok,
     "Link OK: 0 lost, 0 reordered, SysEx whole up to 3,000 bytes",
     [](const LinkTestResult& r) {
       EXPECT_EQ(r.sysexLargest, 3000u);
       EXPECT_EQ(r.sysexRefusedSize, 3001u);
       EXPECT_NE(r.sysexRefusal.find("at most 3000"), std::string::npos) << r.sysexRefusal;
       for (const SysExStep& s : r.sysex) EXPECT_TRUE(s.whole) << s.size;
       EXPECT_EQ(r.sysex.back().size, 3000u);
     }},
    {"IsBusyEvery7thTry", {.busyEvery = 7}, LinkVerdict::Ok, "Link OK: 0 lost, 0 reordered",
     [](const LinkTestResult& r) {
       ASSERT_EQ(r.bursts.size(), 2u);
       EXPECT_GT(r.bursts[0].busy + r.bursts[1].busy, 200u);
       for (const BurstResult& b : r.bursts) EXPECT_EQ(b.received, 1000u);
     }},
    {"OutputGoesAway", {.goneAt = 300}, LinkVerdict::Fault,
     "Link fault: the output refused message 292 of the burst at 100,000/s: The output is not open.",
     [](const LinkTestResult& r) {
       EXPECT_TRUE(r.bursts.empty());
       EXPECT_TRUE(r.sysex.empty());
       EXPECT_FALSE(r.latency);
     }},
};

INSTANTIATE_TEST_SUITE_P(Paths, LinkTestRunFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// An output that tells when it sent each message on (a JACK port, in its
// next cycle): the latencies are timed from then and the hand-off's are
// kept beside them, in the line and the reports. One sample it cannot tell
// about times the whole phase from the hand-off, so that no figure mixes
// the two.
TEST(LinkTestRun, LatencyIsTimedFromTheOutputWhenItTellsForEverySample) {
  // The first latency sample: after the probes and two bursts.
  const size_t firstSample = kProbes + 2 * 1000 + 1;
  for (const size_t forget : {size_t{0}, firstSample}) {
    SCOPED_TRACE(forget);
    FakePath path({.sentAfter = 4ms, .forgetSentAt = forget});
    LinkTestRun run(path, Fast());
    const LinkTestResult r = test::Drive(run);
    ASSERT_TRUE(r.latency);
    const LatencyResult& l = *r.latency;
    const bool fromOutput = forget == 0;
    EXPECT_EQ(l.fromOutput, fromOutput);
    EXPECT_EQ(run.LatencyFromOutput(), fromOutput);
    EXPECT_EQ(l.samplesUs, std::vector<int64_t>(50, fromOutput ? 30 : 4030));
    EXPECT_EQ(l.handOffSamplesUs, fromOutput ? std::vector<int64_t>(50, 4030) : std::vector<int64_t>{});
    EXPECT_EQ(l.handOffStats.medianUs, fromOutput ? 4030 : 0);
    const std::string line = LatencyLine(l);
    EXPECT_EQ(line.find("timed from the output's cycle") != std::string::npos, fromOutput) << line;
    EXPECT_EQ(line.find("; from the hand-off: median 4.0 ms, p95 4.0 ms") != std::string::npos, fromOutput) << line;
    const std::string json = FormatLinkTestJson("out", "in", r);
    EXPECT_NE(json.find(fromOutput ? "\"from\": \"output_cycle\"" : "\"from\": \"hand_off\""), std::string::npos);
    EXPECT_EQ(json.find("\"hand_off\": {\"min_us\": 4030, \"median_us\": 4030") != std::string::npos, fromOutput);
    const std::string csv = FormatLinkTestCsv("out", "in", r);
    EXPECT_NE(csv.find(fromOutput ? "\r\n1,30,4030,\r\n" : "\r\n1,4030,,\r\n"), std::string::npos) << csv;
  }
}

// Stopped during the latency samples: what came back stays, nothing counts
// as lost, and the summary says the run was stopped.
TEST(LinkTestRun, StopKeepsWhatWasMeasured) {
  FakePath path;
  LinkTestOptions o = Fast();
  o.latencySpacing = 1ms;
  LinkTestRun run(path, o);
  const Clock::time_point end = Clock::now() + 60s;
  while (!(run.Phase() == LinkPhase::Latency && run.CurrentProgress().done >= 10) && Clock::now() < end) {
    run.Advance(Clock::now());
    std::this_thread::sleep_for(100us);
  }
  const std::vector<int64_t> soFar = run.LatencySamplesSoFar();
  // One sample a call, however late it comes: all but the last one sent
  // had come back.
  EXPECT_EQ(soFar.size(), run.CurrentProgress().done - 1);
  EXPECT_EQ(soFar.front(), 30);
  run.Stop();
  EXPECT_TRUE(run.Finished());
  EXPECT_EQ(run.LatencySamplesSoFar(), run.Result().latency->samplesUs);
  const LinkTestResult& r = run.Result();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.finished);
  ASSERT_TRUE(r.latency);
  EXPECT_EQ(r.latency->samplesUs, soFar);
  EXPECT_GE(r.latency->sent, 10u);
  EXPECT_LT(r.latency->sent, 50u);
  EXPECT_EQ(r.latency->lost, 0u);
  EXPECT_EQ(LinkSummary(r).rfind("Link test stopped, no fault so far: 0 lost", 0), 0u) << LinkSummary(r);
  EXPECT_EQ(run.Advance(Clock::now()), Clock::time_point::max());
}

}  // namespace
}  // namespace quillon::linktest
