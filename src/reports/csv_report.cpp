/*
 * Writes a verify report as comma-separated text, a title line and then one line per row, in the
 * same column order. Text taken from the report gets the formula guard; counted numbers do not.
 */
#include "reports/csv_cells.h"
#include "reports/verify_reports.h"
#include "table/table_file.h"

namespace quillon {


std::string FormatVerifyReportCsv(const VerifyReport& report) {
  std::string text;
  text.reserve(64 * (report.rows.size() + 1));
  for (const char* title : {"Row", "Name", "Number", "Value sent", "Answer", "Verdict", "latency_us"}) {
    AppendCell(text, title);
  }
  text.append("\r\n");
  for (const VerifyReportRow& r : report.rows) {
    AppendNumberCell(text, r.row);
    AppendSpreadsheetText(text, r.name);
    AppendSpreadsheetText(text, r.number);
    AppendNumberCell(text, r.value);
    AppendSpreadsheetText(text, r.answer);
    AppendCell(text, ReportVerdictShortText(r.verdict));
    if (r.latencyUs) {
      AppendNumberCell(text, *r.latencyUs);
    } else {
      // An unmeasured latency still needs its empty cell, to keep the column count equal.
      AppendCell(text, "");
    }
    text.append("\r\n");
  }
  return text;
}

}  // namespace quillon
