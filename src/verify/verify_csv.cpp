#include "verify/verify_csv.h"

#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "reports/verify_reports.h"

namespace quillon {

std::string FormatVerifyCsv(const std::vector<VerifyRowResult>& results) {
  // One writer for both lists: the window's results as report rows.
  VerifyReport report;
  report.rows.reserve(results.size());
  for (const VerifyRowResult& r : results) {
    VerifyReportRow& row = report.rows.emplace_back();
    row.row = r.row;
    row.name = r.name;
    row.number = r.number;
    row.value = r.valueSent;
    row.answer = r.answer;
    row.verdict = r.verdict == Verdict::Pass   ? ReportVerdict::Passed
                  : r.verdict == Verdict::Fail ? ReportVerdict::Failed
                                               : ReportVerdict::NoAnswer;
    row.latencyUs = r.latencyUs;
  }
  return FormatVerifyReportCsv(report);
}

void SaveVerifyCsv(const std::vector<VerifyRowResult>& results, const std::string& utf8Path) {
  platform::WriteFileAtomically(utf8Path, platform::Utf8ToAnsi(FormatVerifyCsv(results)));
}

}  // namespace quillon
