/*
 * Checks the text made from verify results: the line printed for a row, the failure type put in a
 * report, and the closing summary. Results are built by hand, with no device or clock, then turned
 * into report rows by ReportRowOf or SkippedReportRow. VerifyRowLine and VerifySummaryLine render
 * those rows, and the tests compare whole strings, so a change of wording, spacing or rounding
 * shows up here.
 */
#include "verify/verify_lines.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

VerifyRowResult Result(Verdict verdict, std::string answer, std::optional<int64_t> latencyUs = std::nullopt) {
  VerifyRowResult r;
  r.row = 12;
  r.name = "Channel Volume";
  r.number = "7";
  r.valueSent = 100;
  r.answer = std::move(answer);
  r.verdict = verdict;
  r.latencyUs = latencyUs;
  return r;
}

// The answer text is rewritten part by part: "Value: <99>" becomes "answer 99", and an error shows
// its flag names, or its number when the brackets are empty. Latency turns from microseconds into
// milliseconds with one decimal, so 60 us prints as 0.1 ms, and is left out when not measured.
TEST(VerifyLines, EachVerdictAsTheCommandPrintsItAndTheReportsTypeIt) {
  const struct {
    VerifyRowResult result;
    const char* line;
    const char* failureType;
  } cases[] = {
      {Result(Verdict::Pass, "Value: <100>", 1400), "row 12 Channel Volume: CC 7 = 100: passed (answer 100, 1.4 ms)",
       ""},
      {Result(Verdict::Pass, "Echo: <100>", 60), "row 12 Channel Volume: CC 7 = 100: passed (answer 100, 0.1 ms)", ""},
      {Result(Verdict::Fail, "Value: <99>", 1000), "row 12 Channel Volume: CC 7 = 100: failed (answer 99, 1.0 ms)",
       "mismatch"},
      {Result(Verdict::Fail, "Error: <5> [ CmdErr NotFinalized ]", 900),
       "row 12 Channel Volume: CC 7 = 100: failed (CmdErr NotFinalized, 0.9 ms)", "error report"},
      {Result(Verdict::Fail, "Error: <64> [ ]"), "row 12 Channel Volume: CC 7 = 100: failed (error 64)",
       "error report"},
      {Result(Verdict::Fail, "Value: <100> / Value: <101>"),
       "row 12 Channel Volume: CC 7 = 100: failed (answer 100 / answer 101)", "mismatch"},
      {Result(Verdict::Fail, "Malformed report: F0 00 20"),
       "row 12 Channel Volume: CC 7 = 100: failed (malformed report: F0 00 20)", "malformed report"},
      {Result(Verdict::Fail, "Not sent: Row 12: its number 'x' is not a valid integer value."),
       "row 12 Channel Volume: CC 7 = 100: failed (not sent: Row 12: its number 'x' is not a valid integer value.)",
       "not sent"},
      {Result(Verdict::NoAnswer, ""), "row 12 Channel Volume: CC 7 = 100: no answer", "timeout"},
      {Result(Verdict::NoAnswer, "late: Value: <100>"), "row 12 Channel Volume: CC 7 = 100: no answer (late answer 100)",
       "timeout"},
  };
  for (const auto& c : cases) {
    const VerifyReportRow row = ReportRowOf(c.result, "CC");
    EXPECT_EQ(VerifyRowLine(row), c.line);
    EXPECT_EQ(row.failureType, c.failureType) << c.line;
    EXPECT_EQ(row.latencyUs, c.result.latencyUs) << c.line;
  }
}

TEST(VerifyLines, SkippedRowsAndNamesOnOneLine) {
  TableGrid grid(3);
  // CR and LF each become one space, which gives the two spaces in "Cut  off" and keeps the row on
  // one line.
  grid.RowCells(1) = {"NRPN", "$0768", "Cut\r\noff", "64", "Ignore", "127"};
  // An empty name drops its separating space too, giving "row 2:".
  grid.RowCells(2) = {"CC+1", "10", "", "5", "Track", "127"};
  SgItems items;
  RebuildRecords(grid, items);
  EXPECT_EQ(VerifyRowLine(SkippedReportRow(grid, items, 1, "Ignore")),
            "row 1 Cut  off: NRPN $0768 = 64: skipped (Ignore)");
  const VerifyReportRow notReached = SkippedReportRow(grid, items, 2, "not reached");
  EXPECT_EQ(notReached.type, "CC+1");
  EXPECT_EQ(notReached.verdict, ReportVerdict::Skipped);
  EXPECT_EQ(VerifyRowLine(notReached), "row 2: CC+1 10 = 5: skipped (not reached)");
}

TEST(VerifyLines, SummaryLine) {
  VerifyReport report;
  EXPECT_EQ(VerifySummaryLine(report), "0 passed, 0 failed, 0 without answer; no answer latency");
  // Sorted, these are 1000, 1100, 1200, 1900 and 2300: the third is the median, 1.2 ms, and with
  // so few values p95 falls on the largest. The unanswered row added below has no latency and does
  // not shift them.
  for (const int64_t us : {1000, 1200, 1100, 2300, 1900}) {
    report.rows.push_back(ReportRowOf(Result(Verdict::Pass, "Value: <100>", us), "CC"));
  }
  report.rows.push_back(ReportRowOf(Result(Verdict::NoAnswer, ""), "CC"));
  VerifyReportRow skipped;
  skipped.verdict = ReportVerdict::Skipped;
  report.rows.push_back(skipped);
  EXPECT_EQ(VerifySummaryLine(report),
            "5 passed, 0 failed, 1 without answer, 1 skipped; answer latency median 1.2 ms, p95 2.3 ms, max 2.3 ms");
}

}  // namespace
}  // namespace quillon
