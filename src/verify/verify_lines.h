#pragma once

// A verify run's rows as its reports and its command's lines show them.

#include <string>

#include "reports/verify_report.h"
#include "table/param_table.h"
#include "table/table_grid.h"
#include "verify/verify_csv.h"

namespace quillon {

// A verified row as a report row: its verdict, its latency and why it
// failed ("mismatch", "error report", "malformed report", "not sent",
// "timeout"). `type` is the send type's text ("CC", "NRPN14"; may be empty).
VerifyReportRow ReportRowOf(const VerifyRowResult& result, const std::string& type);

// A row that is not verified (an Ignore row, or one a stopped run did not
// reach): skipped, with the row's own value. `why` goes into the answer
// ("Ignore"); may be empty.
VerifyReportRow SkippedReportRow(const TableGrid& grid, const SgItems& items, int row, const std::string& why);

// What the device said, short: "answer 100" (a value report or an echo),
// "CmdErr NotFinalized" (an error report), "malformed report: F0 ...",
// "not sent: ...", "late answer 5"; several joined by " / ".
std::string ShortAnswer(const std::string& answer);

// "row 12 Channel Volume: CC 7 = 100: passed (answer 100, 1.4 ms)",
// "row 3 Pan: CC 10 = 64: failed (answer 99)", "row 4 Cut: NRPN $0768 = 1:
// no answer", "row 5 X: CC 1 = 0: skipped (Ignore)". The name is written on
// one line (line breaks become blanks).
std::string VerifyRowLine(const VerifyReportRow& row);

}  // namespace quillon
