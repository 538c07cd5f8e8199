#pragma once

// What the reports of a verify run hold (JUnit XML, CSV, JSON), apart from
// how each is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

enum class ReportVerdict : uint8_t { Passed, Failed, NoAnswer, Skipped };

// "passed", "failed", "no answer", "skipped".
const char* ReportVerdictText(ReportVerdict verdict);
// The Verify window's words, also in its CSV: "pass", "fail", "no answer",
// "skipped".
const char* ReportVerdictShortText(ReportVerdict verdict);

struct VerifyReportRow {
  int row = 0;               // the grid row (1 is the first after the header)
  std::string name;          // the Name cell, as it is
  std::string type;          // the send type's text: "CC", "CC+1", "NRPN14", ...
  std::string number;        // the Number cell as written: "7", "$0768"
  int32_t value = 0;         // the value sent (for a skipped row: the row's value)
  std::string answer;        // what the device said: "Value: <100>", "Error: <1> [ CmdErr ]", "" for none
  ReportVerdict verdict = ReportVerdict::Skipped;
  // Why a failed row failed, for the JUnit failure's type: "mismatch" (a
  // value or an echo of another value, or answers that disagree), "error
  // report", "malformed report", "not sent"; "timeout" for no answer.
  std::string failureType;
  // From the hand-over of the row's last message to the driver to the
  // arrival of its first answer; none without an answer.
  std::optional<int64_t> latencyUs;
};

// The latency figures over the rows that had one; none when no row had.
struct LatencySummary {
  std::optional<int64_t> minUs, medianUs, p95Us, maxUs;
};
LatencySummary SummarizeLatency(const std::vector<VerifyReportRow>& rows);

struct VerifyReport {
  std::string table;        // the table file as named on the command line
  std::string output;       // the output port's name
  std::string input;        // the input port's name
  std::string started;      // when the run started, ISO 8601 in UTC: "2026-12-15T20:53:45Z"
  double seconds = 0;       // how long the run took
  std::vector<VerifyReportRow> rows;

  int Count(ReportVerdict verdict) const;
};

// "35 passed, 0 failed, 0 without answer; answer latency median 1.2 ms,
// p95 1.9 ms, max 2.3 ms"; ", 3 skipped" after "without answer" when rows
// were skipped; "no answer latency" when no row had one.
std::string VerifySummaryLine(const VerifyReport& report);

}  // namespace quillon
