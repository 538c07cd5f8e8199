// The Link Test through the port layer and a router, over the in-process
// driver: the loopback (index 0), which echoes, and the simulated device
// (index 1), which answers instead. Then the command, in this process.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "linktest/link_test_run.h"
#include "linktest/link_text.h"
#include "linktest/router_link_path.h"
#include "link_path_fake.h"
#include "midi/backends.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/midi_ports.h"
#include "midi/simulator/simulator_backend.h"
#include "reports/report_files.h"

namespace quillon::linktest {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh driver with both in-process backends, so no outside device or server is
// needed. RunOver drives a LinkTestRun directly; the command tests go through
// cli::LinkTestCommand, which reaches the same driver because it runs in this process.
class LinkTestInProcess : public ::testing::Test {
 protected:
  // These numbers follow the order in which SetUp pushes the backends; changing that order would
  // point the tests at the wrong device.
  static constexpr int kLoop = 0;
  static constexpr int kDevice = 1;

  void SetUp() override {
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(midi::MakeLoopbackBackend());
    backends.push_back(midi::MakeSimulatedDeviceBackend());
    // Ports are freed before the driver changes, here and in TearDown, so that none opened under
    // one driver is still held when the next takes over.
    FreeMidiPorts();
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
  }
  void TearDown() override {
    FreeMidiPorts();
    midi::SetDriver(nullptr);
  }

  // One port number serves as output and input, so what is sent can come back on the same device.
  // The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
  static LinkTestResult RunOver(int port, LinkTestOptions options) {
    PortRouter router;
    router.Enumerate();
    EXPECT_EQ(router.SetOutputTicked(port, true), "");
    EXPECT_EQ(router.SetInputTicked(port, true), "");
    LinkTestResult result;
    {
      // Leaving this block destroys the run, then the path it was built on, and only then is the
      // router closed. The result is declared outside so that it outlives both.
      RouterLinkPath path(router, port, port);
      LinkTestRun run(path, options);
      result = test::Drive(run);
      // Drive also returns when its ceiling of 120 seconds is reached, with what was measured so
      // far; this check tells a hung run from a complete one.
      EXPECT_TRUE(run.Finished());
    }
    router.Close();
    return result;
  }
};

TEST_F(LinkTestInProcess, QuickRunOverTheLoopbackPassesEveryPhase) {
  const LinkTestResult r = RunOver(kLoop, LinkTestOptions::Quick());
  EXPECT_EQ(r.Verdict(), LinkVerdict::Ok) << LinkSummary(r);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.echo.echoed, 8u);
  ASSERT_EQ(r.bursts.size(), 5u);
  for (const BurstResult& b : r.bursts) {
    SCOPED_TRACE(BurstLine(b));
    EXPECT_EQ(b.sent, 1000u);
    EXPECT_EQ(b.received, 1000u);
    EXPECT_EQ(b.lost + b.duplicated + b.reordered, 0u);
    EXPECT_GT(b.achievedPerS, 0);
    // Paced sends never run ahead of the rate offered.
    if (b.offeredPerS > 0) {
      // The extra tenth is leeway for timing: at 1000 messages a second offered, a measured 1100
      // still passes. A burst without an offered rate skips the check.
      EXPECT_LE(b.sentPerS, b.offeredPerS * 1.1);
    }
  }
  ASSERT_EQ(r.sysex.size(), 5u);
  for (const SysExStep& s : r.sysex) {
    EXPECT_TRUE(s.whole) << SysExLine(s);
    EXPECT_EQ(s.receivedBytes, s.size);
  }
  // The five steps are 16, 64, 256, 1024 and 4096 bytes, so the largest is the top of the ladder.
  // A refused size of 0 stands for no refusal, which the JSON report writes as null.
  EXPECT_EQ(r.sysexLargest, 4096u);
  EXPECT_EQ(r.sysexRefusedSize, 0u);
  ASSERT_TRUE(r.latency);
  const LatencyStats& l = r.latency->stats;
  EXPECT_EQ(l.samples, 200u);
  EXPECT_EQ(r.latency->samplesUs.size(), 200u);
  EXPECT_LE(0, l.minUs);
  EXPECT_LE(l.minUs, l.medianUs);
  EXPECT_LE(l.medianUs, l.p95Us);
  EXPECT_LE(l.p95Us, l.p99Us);
  EXPECT_LE(l.p99Us, l.maxUs);
  // A queue and a thread inside this program: microseconds, not the
  // milliseconds of a cable or a JACK cycle.
  EXPECT_LT(l.medianUs, 10000);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The prefix stops before the median, which differs from run to run.
  EXPECT_EQ(LinkSummary(r).rfind("Link OK: 0 lost, 0 reordered, SysEx whole up to 4,096 bytes, latency median ", 0),
            0u)
      << LinkSummary(r);
  std::printf("%s\n%s\n", LatencyLine(*r.latency).c_str(), LinkSummary(r).c_str());
}

TEST_F(LinkTestInProcess, TheSimulatedDeviceAnswersInsteadOfEchoing) {
  LinkTestOptions o = LinkTestOptions::Quick();
  // No probe comes back from this device, so a long wait would only slow the test; half a second
  // still leaves time for its answers to arrive.
  o.probeWait = 500ms;
  const LinkTestResult r = RunOver(kDevice, o);
  EXPECT_EQ(r.Verdict(), LinkVerdict::Fault);
  EXPECT_TRUE(r.echo.Answers());
  EXPECT_EQ(r.echo.echoed, 0u);
  // Its value reports to the probes' controllers.
  EXPECT_GE(r.echo.other, 1u);
  // A path that does not echo ends the run there: the later phases leave empty results, not failed
  // ones, and latency holds no value to read.
  EXPECT_TRUE(r.bursts.empty());
  EXPECT_TRUE(r.sysex.empty());
  EXPECT_FALSE(r.latency);
  EXPECT_EQ(LinkSummary(r).rfind("Link fault: the path does not echo: 0 of 8 probe messages came back while ", 0), 0u)
      << LinkSummary(r);
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two entries. The command
// tests rely on this when they take the last entry as the summary.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& start) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

TEST_F(LinkTestInProcess, CommandOverTheLoopbackExitsZeroWithItsReports) {
  quillon::test::ReportFiles files;
  const std::string json = files.Write("link.json", "");
  const std::string csv = files.Write("link.csv", "");
  std::ostringstream out, err;
  // The ports are given by name here; the stopped case of the next test gives them by number, so
  // both ways of choosing a port are covered.
  const int code = cli::LinkTestCommand(
      {"--output", "Quillon Loopback", "--input", "Quillon Loopback", "--quick", "--json", json, "--csv", csv}, out,
      err);
  EXPECT_EQ(code, cli::kExitOk) << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  // This must stop the test on failure: with fewer than two lines, back() or the index size() - 2
  // below would reach outside the vector.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().rfind("Link OK: 0 lost", 0), 0u) << out.str();
  EXPECT_EQ(lines[lines.size() - 2], "Path: Quillon Loopback \xE2\x86\x92 Quillon Loopback");
  EXPECT_EQ(CountStarting(lines, "Echo: 8 of 8"), 1u) << out.str();
  EXPECT_EQ(CountStarting(lines, "Burst "), 5u) << out.str();
  EXPECT_EQ(CountStarting(lines, "SysEx of "), 5u) << out.str();
  EXPECT_EQ(CountStarting(lines, "Latency: 200 of 200 samples"), 1u) << out.str();

  // Only reading the report back depends on python3; the exit code and the printed lines have been
  // checked by now.
  if (!quillon::test::ReportFiles::Have("python3")) GTEST_SKIP() << "python3 is missing";
  std::string error;
  const auto back = files.ReadBack("json", json, error);
  ASSERT_EQ(error, "");
  // Values carry their type: "s:" before a string, "n:" before a number, while null, true and
  // false stand bare. A missing key makes at() throw, which gtest reports as a failure.
  EXPECT_EQ(back.at("/output"), "s:Quillon Loopback");
  EXPECT_EQ(back.at("/input"), "s:Quillon Loopback");
  EXPECT_EQ(back.at("/verdict"), "s:ok");
  EXPECT_EQ(back.at("/summary"), "s:" + lines.back());
  EXPECT_EQ(back.at("/bursts[0]/offered_per_s"), "n:1000");
  // The last burst is sent without a set rate, so its offered rate is null, not 0.
  EXPECT_EQ(back.at("/bursts[4]/offered_per_s"), "null");
  EXPECT_EQ(back.at("/bursts[4]/lost"), "n:0");
  EXPECT_EQ(back.at("/sysex[4]/size"), "n:4096");
  EXPECT_EQ(back.at("/sysex[4]/whole"), "true");
  EXPECT_EQ(back.at("/sysex[4]/first_difference"), "null");
  EXPECT_EQ(back.at("/sysex_largest"), "n:4096");
  EXPECT_EQ(back.at("/sysex_refused"), "null");
  EXPECT_EQ(back.at("/latency/samples"), "n:200");
  // Indices start at 0, so an entry at 199 shows that the full list of 200 samples was written,
  // not just the figures.
  EXPECT_EQ(back.count("/latency/samples_us[199]"), 1u);
}

// The exit statuses scripts rely on (a clean run is the test above).
TEST_F(LinkTestInProcess, CommandExitStatuses) {
  quillon::test::ReportFiles files;
  const std::string stoppedJson = files.Write("stopped.json", "");
  // The device that answers would fail the link by itself, so the case with the unwritable report
  // also shows that a file error takes precedence over a failed link in the exit status.
  const struct {
    const char* what;
    std::vector<std::string> words;
    bool interrupt;
    int code;
    const char* error;  // standard error holds it
  } cases[] = {
      {"no input", {"--output", "0"}, false, cli::kExitUsage, "--input is missing"},
      {"no such port", {"--output", "nowhere", "--input", "0"}, false, cli::kExitPort, "no MIDI output \"nowhere\""},
      {"a device that answers", {"--output", "Test Device", "--input", "Test Device"}, false, cli::kExitFailed, ""},
      {"a report that cannot be written",
       {"--output", "Test Device", "--input", "Test Device", "--json", stoppedJson + ".d/no/link.json"}, false,
       cli::kExitFile, "link.json"},
      {"stopped", {"--output", "0", "--input", "0", "--json", stoppedJson}, true, cli::kExitInterrupted,
       "stopped; the reports hold what was measured"},
  };
  for (const auto& c : cases) {
    // The flag is process-wide state and is set before the command starts, so the stopped case is
    // interrupted from the outset. It is cleared after each case, or later cases and tests would
    // be stopped too.
    cli::SetInterrupted(c.interrupt);
    std::ostringstream out, err;
    EXPECT_EQ(cli::LinkTestCommand(c.words, out, err), c.code) << c.what << ": " << err.str();
    EXPECT_NE(err.str().find(c.error), std::string::npos) << c.what << ": " << err.str();
    cli::SetInterrupted(false);
  }
  if (!quillon::test::ReportFiles::Have("python3")) GTEST_SKIP() << "python3 is missing";
  std::string error;
  // Only the stopped case writes to this path; the unwritable one points into a directory beside
  // it. The report must be complete JSON even though the run ended before the latency phase.
  const auto back = files.ReadBack("json", stoppedJson, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(back.at("/stopped"), "true");
  EXPECT_EQ(back.at("/finished"), "false");
  EXPECT_EQ(back.at("/latency"), "null");
}

}  // namespace
}  // namespace quillon::linktest
