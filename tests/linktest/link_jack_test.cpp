// The Link Test over JACK: the port layer over the JACK backend, its output
// connected to a pass-through JACK client of the test's own (a thru) and its
// input to the client's output. Every phase must pass; a SysEx longer than
// one JACK event is the output's limit, not a fault of the link.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linktest/link_path_fake.h"
#include "linktest/link_test_run.h"
#include "linktest/link_text.h"
#include "linktest/router_link_path.h"
#include "midi/backends.h"
#include "midi/jack/jack_backend.h"
#include "midi/midi_ports.h"
#include "support/jack_support.h"

namespace quillon::linktest {
namespace {

using namespace std::chrono_literals;

class LinkJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    if (server == nullptr || std::string(server).rfind("quillon-", 0) != 0) {
      GTEST_SKIP() << "needs the test JACK server (run through ctest)";
    }
  }
  void TearDown() override {
    FreeMidiPorts();
    midi::SetDriver(nullptr);
  }

  static int IndexOf(const std::vector<std::string>& names, const std::string& jackPort) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() >= jackPort.size() &&
          names[i].compare(names[i].size() - jackPort.size(), jackPort.size(), jackPort) == 0) {
        return static_cast<int>(i);
      }
    }
    ADD_FAILURE() << jackPort << " is not in the port list";
    return -1;
  }
};

TEST_F(LinkJackTest, EveryPhasePassesThroughAJackThruAndSysExStopsAtTheEventSize) {
  quillon::test::JackPassThrough thru(quillon::test::Unique("quillon-thru"));
  ASSERT_TRUE(thru.Ok());
  {
    auto backend = midi::MakeJackBackend();
    uint32_t id = 0;
    ASSERT_TRUE(quillon::test::FindDevice(*backend, true, thru.InName(), id));
    ASSERT_TRUE(quillon::test::FindDevice(*backend, false, thru.OutName(), id));
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(std::move(backend));
    FreeMidiPorts();
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
  }
  PortRouter router;
  router.Enumerate();
  const int out = IndexOf(router.OutputNames(), thru.InName());
  const int in = IndexOf(router.InputNames(), thru.OutName());
  ASSERT_GE(out, 0);
  ASSERT_GE(in, 0);
  ASSERT_EQ(router.SetInputTicked(in, true), "");
  ASSERT_EQ(router.SetOutputTicked(out, true), "");

  // Quick, but with a ladder that goes beyond what one JACK event carries;
  // waits long enough for a server slowed down by a busy machine.
  LinkTestOptions o = LinkTestOptions::Quick();
  o.sysexCeiling = size_t{1} << 20;
  o.probeWait = 10s;
  o.settle = 10s;
  // A cycle torn by an overrun of the server (an xrun) loses what it
  // carried in JACK itself, and a lost message ends a phase early: a run
  // the server overran is tried again, up to three times. Even such a run
  // may lose only: nothing may come twice, out of order or changed.
  LinkTestResult r;
  uint64_t xruns = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const uint64_t xrunsBefore = thru.XRuns();
    {
      RouterLinkPath path(router, out, in);
      LinkTestRun run(path, o);
      r = test::Drive(run, 600s);
      ASSERT_TRUE(run.Finished());
    }
    xruns = thru.XRuns() - xrunsBefore;
    LinkLineCursor cursor;
    for (const std::string& l : TakeNewLines(r, cursor)) std::printf("%s\n", l.c_str());
    std::printf("%s\n", LinkSummary(r).c_str());
    EXPECT_EQ(r.Duplicated() + r.Reordered(), 0u) << LinkSummary(r);
    for (const SysExStep& s : r.sysex) {
      // Lost whole, never changed.
      if (!s.whole) {
        EXPECT_EQ(s.receivedBytes, 0u) << SysExLine(s);
      }
    }
    if (xruns == 0) break;
    std::printf("the JACK server reported %llu xruns during run %d\n", static_cast<unsigned long long>(xruns),
                attempt);
  }
  router.Close();
  EXPECT_EQ(thru.Dropped(), 0u);
  if (xruns > 0) return;

  EXPECT_EQ(r.Verdict(), LinkVerdict::Ok) << LinkSummary(r);
  EXPECT_EQ(r.echo.echoed, r.echo.probes);
  ASSERT_EQ(r.bursts.size(), 5u);
  for (const BurstResult& b : r.bursts) EXPECT_EQ(b.received, 1000u) << BurstLine(b);
  // The ladder found the largest message JACK carries, exactly: the
  // output refused the next size up before sending it.
  EXPECT_EQ(r.sysexLargest + 1, r.sysexRefusedSize) << LinkSummary(r);
  EXPECT_EQ(r.sysexLargest, thru.MaxEventSize());
  EXPECT_NE(r.sysexRefusal.find("JACK carries at most"), std::string::npos) << r.sysexRefusal;
  for (const SysExStep& s : r.sysex) EXPECT_TRUE(s.whole) << SysExLine(s);
  ASSERT_TRUE(r.latency);
  EXPECT_EQ(r.latency->stats.samples, 200u);
  EXPECT_GT(r.latency->stats.medianUs, 0);
  EXPECT_LT(r.latency->stats.medianUs, 1000000);
  // Timed from the cycle that carried each sample, which never comes
  // before the hand-off.
  EXPECT_TRUE(r.latency->fromOutput);
  ASSERT_EQ(r.latency->handOffSamplesUs.size(), r.latency->samplesUs.size());
  for (size_t i = 0; i < r.latency->samplesUs.size(); ++i) {
    EXPECT_LE(r.latency->samplesUs[i], r.latency->handOffSamplesUs[i]) << i;
  }
}

}  // namespace
}  // namespace quillon::linktest
