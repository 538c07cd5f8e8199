/*
 * Converts the results of a run to report rows and leaves the CSV layout to the report writer;
 * saving adds the code page conversion and the file write.
 */
#include "verify/verify_csv.h"

#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "reports/verify_reports.h"
#include "verify/verify_lines.h"

namespace quillon {

std::string FormatVerifyCsv(const std::vector<VerifyRowResult>& results) {
  // One writer for both lists: the window's results as report rows.
  VerifyReport report;
  report.rows.reserve(results.size());
  // VerifyRowResult carries no send type, so the row's type stays empty.
  for (const VerifyRowResult& r : results) report.rows.push_back(ReportRowOf(r, std::string()));
  return FormatVerifyReportCsv(report);
}

void SaveVerifyCsv(const std::vector<VerifyRowResult>& results, const std::string& utf8Path) {
  platform::WriteFileAtomically(utf8Path, platform::Utf8ToAnsi(FormatVerifyCsv(results)));
}

}  // namespace quillon
