// Ctrl+C (SIGINT) and SIGTERM in the middle of a command: it stops after
// the current row, closes its ports, writes what it has (verify: its
// reports, with the rows not reached skipped) and ends with status 130.

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli_test.h"
#include "reports/report_files.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

// Rows enough for a run of several seconds against the simulated device
// (which answers each after 1 ms), or of 2 ms each for send.
constexpr size_t kLongTable = 5000;

class Interrupts : public CliTest, public ::testing::WithParamInterface<int> {
 protected:
  std::string LongTable() {
    std::vector<std::string> rows;
    for (size_t i = 0; i < kLongTable; ++i) rows.push_back("CC,7,Volume," + std::to_string(i % 128) + ",Track,127,");
    return TableFile("long.csv", rows);
  }
  // Waits for `lines` lines of standard output, then signals.
  static void SignalAfter(ProgramRun& run, size_t lines, int signal) {
    ASSERT_TRUE(run.WaitForOut([&](const std::string& out) { return Lines(out).size() >= lines; }))
        << "the program did not get that far:\n" << run.Out() << run.Err();
    run.Signal(signal);
  }
};

TEST_P(Interrupts, StopVerifyAfterTheCurrentRowWithTheRowsNotReachedSkippedInItsReports) {
  ReportFiles reports;
  if (!ReportFiles::Have("xmllint") || !ReportFiles::Have("python3")) GTEST_SKIP() << "needs xmllint and python3";
  const std::string table = LongTable();
  const std::string junit = places_.File("verify.xml").string();
  const std::string json = places_.File("verify.json").string();
  const auto run = StartQuillon(places_, {"verify", table, "--output", "Test Device", "--input", "Test Device",
                                          "--timeout", "10000", "--junit", junit, "--json", json});
  SignalAfter(*run, 20, GetParam());
  const std::optional<Ending> ending = run->Wait();
  ASSERT_TRUE(ending) << "no end after the signal";
  ASSERT_TRUE(ending->Is(130)) << ending->Describe() << "\n" << run->Err();
  EXPECT_EQ(run->Err(), "quillon verify: stopped; the rows not reached are skipped\n");

  // A line for every row: those done passed, then the rest skipped; the
  // summary last.
  const std::vector<std::string> lines = Lines(run->Out());
  ASSERT_EQ(lines.size(), kLongTable + 1u);
  size_t passed = 0;
  while (passed < kLongTable && lines[passed].find(": passed (answer ") != std::string::npos) ++passed;
  ASSERT_GE(passed, 20u);
  ASSERT_LT(passed, kLongTable) << "the run ended before the signal came";
  const size_t skipped = kLongTable - passed;
  for (size_t i = passed; i < kLongTable; ++i) {
    const std::string row = std::to_string(i + 1);
    ASSERT_EQ(lines[i], "row " + row + " Volume: CC 7 = " + std::to_string(i % 128) + ": skipped (not reached)");
  }
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(std::to_string(passed) + " passed, 0 failed, 0 without answer, " +
                                                         std::to_string(skipped) + " skipped; answer latency .*")))
      << lines.back();

  // JSON: the same verdicts, row by row.
  std::string error;
  const auto js = reports.ReadBack("json", json, error);
  ASSERT_EQ(error, "");
  for (size_t i = 0; i < kLongTable; ++i) {
    const std::string at = "/rows[" + std::to_string(i) + "]";
    ASSERT_EQ(js.at(at + "/verdict"), i < passed ? "s:passed" : "s:skipped") << at;
    if (i >= passed) {
      ASSERT_EQ(js.at(at + "/answer"), "s:not reached") << at;
      ASSERT_EQ(js.at(at + "/latency_us"), "null") << at;
    }
  }
  EXPECT_EQ(js.at("/summary/passed"), "n:" + std::to_string(passed));
  EXPECT_EQ(js.at("/summary/skipped"), "n:" + std::to_string(skipped));

  // JUnit: valid, with a <skipped/> in every test case not reached.
  EXPECT_EQ(reports.SchemaErrors(junit), "");
  const auto xml = reports.ReadBack("xml", junit, error);
  ASSERT_EQ(error, "");
  const std::string suite = "/testsuites/testsuite[0]";
  EXPECT_EQ(xml.at(suite + "@tests"), "s:" + std::to_string(kLongTable));
  EXPECT_EQ(xml.at(suite + "@skipped"), "s:" + std::to_string(skipped));
  for (size_t i = 0; i < kLongTable; ++i) {
    const std::string at = suite + "/testcase[" + std::to_string(i) + "]/skipped[0]@message";
    ASSERT_EQ(xml.count(at), i < passed ? 0u : 1u) << at;
  }
}

TEST_P(Interrupts, StopSendAfterTheCurrentRowWithCancelledLast) {
  const std::string table = LongTable();
  const auto run = StartQuillon(places_, {"send", table, "--output", "Quillon Loopback"});
  SignalAfter(*run, 20, GetParam());
  const std::optional<Ending> ending = run->Wait();
  ASSERT_TRUE(ending) << "no end after the signal";
  ASSERT_TRUE(ending->Is(130)) << ending->Describe() << "\n" << run->Err();
  const std::vector<std::string> lines = Lines(run->Out());
  ASSERT_GE(lines.size(), 21u);
  EXPECT_LT(lines.size(), kLongTable + 2u) << "every row went out";
  EXPECT_EQ(lines.front(), "### Send all Panel Controls to MIDI");
  EXPECT_EQ(lines.back(), "### Cancelled.");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], std::regex(R"(\[#\d+\] B0 07 [0-7][0-9A-F] \(Controller\))"))) << lines[i];
  }
}

// listen prints nothing meanwhile: the signal goes once its handler is in
// place.
TEST_P(Interrupts, StopListen) {
  const auto run = StartQuillon(places_, {"listen", "--input", "Quillon Loopback"});
  const int signal = GetParam();
  const auto deadline = RunClock::now() + kProgramCeiling;
  while (!run->Catches(signal) && RunClock::now() < deadline && !run->Wait(0s)) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(run->Catches(signal)) << run->Out() << run->Err();
  run->Signal(signal);
  const std::optional<Ending> ending = run->Wait();
  ASSERT_TRUE(ending) << "no end after the signal";
  EXPECT_TRUE(ending->Is(130)) << ending->Describe() << "\n" << run->Err();
  EXPECT_EQ(run->Out(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

}  // namespace
}  // namespace quillon::test
