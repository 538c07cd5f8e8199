#pragma once

// The files a verify run is reported in: JUnit XML for CI servers, JSON for
// scripts, CSV for spreadsheets. Each takes the whole report and gives the
// file's text (UTF-8).

#include <string>

#include "reports/verify_report.h"

namespace quillon {

// JUnit XML as CI servers read it: a `testsuites` root holding one
// `testsuite` named after the table file (its name without the folder),
// with the ports as properties and one `testcase` per row, named
// "row 12: Channel Volume (CC 7 = 100)", its class the table file's name
// without folder and extension, its time the answer latency in seconds.
// A failed row holds a `failure` with the answer as message and the reason
// ("mismatch", "error report", ...) as type; a row without answer a
// `failure` of type "timeout" ("no answer", with a late answer after it);
// a skipped row `skipped`. LF line ends.
std::string FormatJUnit(const VerifyReport& report);

// JSON: {"table", "output", "input", "started", "rows": [{"row", "name",
// "type", "number", "value", "answer", "verdict", "latency_us"}],
// "summary": {"passed", "failed", "no_answer", "skipped", "seconds",
// "latency_us": {"min", "median", "p95", "max"}}}. The verdict is
// ReportVerdictText; a latency that does not exist is null; "answer" is ""
// for none. LF line ends, one row a line.
std::string FormatVerifyJson(const VerifyReport& report);

// CSV for spreadsheets, in the columns of the Verify window's list plus
// latency_us: Row, Name, Number, Value sent, Answer, Verdict, latency_us.
// Row, Value sent and latency_us are numbers (latency_us an empty cell when
// there is none); Name, Number (the cell as written: "$0768", "-1") and
// Answer are text written with AppendSpreadsheetText, so that text a
// spreadsheet would run as a formula gets a leading single quote; the
// verdict is "pass", "fail", "no answer" (the window's words) or
// "skipped". CR LF line ends, one line per row.
std::string FormatVerifyReportCsv(const VerifyReport& report);

}  // namespace quillon
