/*
 * Writes a verify report as JUnit XML, with one suite for the table and one test case per row.
 * FormatJUnit writes the totals and properties, then AppendCase turns each row's verdict into a
 * passed, failed or skipped case. Values and failure texts pass through XmlText, by way of
 * Attribute or directly, while element and attribute names are written as they are.
 */
#include <string_view>

#include "reports/report_numbers.h"
#include "reports/text_escape.h"
#include "reports/verify_reports.h"

namespace quillon {

namespace {

// The table file's name without its folder; either separator counts, as a
// report written on one system may name a path of the other.
std::string_view FileName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The same without its extension (a leading dot starts no extension).
std::string_view FileStem(std::string_view path) {
  const std::string_view name = FileName(path);
  // Only the last dot counts: "map.v2.txt" gives "map.v2", and ".txt" stays whole.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Only the value is escaped, so the name must already be a valid XML name.
void Attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(XmlText(value));
  out.push_back('"');
}

// "CC 7 = 100": what the row sent.
std::string Sent(const VerifyReportRow& r) {
  std::string sent = r.type;
  if (!sent.empty()) sent.push_back(' ');
  return sent + r.number + " = " + std::to_string(r.value);
}

// Gives for example "row 3: Volume (CC 7 = 100)"; an unnamed row gives "row 3: (CC 7 = 100)". The
// row number keeps cases apart when two rows send the same thing.
std::string CaseName(const VerifyReportRow& r) {
  std::string name = "row " + std::to_string(r.row) + ": ";
  if (!r.name.empty()) name += r.name + " ";
  return name + "(" + Sent(r) + ")";
}

// The failure's text: what was expected and what came.
std::string FailureText(const VerifyReportRow& r) {
  return "expected the value " + std::to_string(r.value) + " back; answer: " +
         (r.answer.empty() ? std::string("none") : r.answer);
}

void AppendFailure(std::string& out, std::string_view message, std::string_view type, const VerifyReportRow& r) {
  out.append("      <failure");
  Attribute(out, "message", message);
  if (!type.empty()) Attribute(out, "type", type);
  out.append(">");
  out.append(XmlText(FailureText(r)));
  out.append("</failure>\n");
}

// A passed case closes its own tag and returns early; the other verdicts open the element, add a
// child and share the closing tag at the end.
void AppendCase(std::string& out, const VerifyReportRow& r, std::string_view classname) {
  out.append("    <testcase");
  Attribute(out, "name", CaseName(r));
  Attribute(out, "classname", classname);
  // A row without a latency is given the time 0, so the attribute is present in every case.
  Attribute(out, "time", r.latencyUs ? report_numbers::MicrosecondsAsSeconds(*r.latencyUs) : "0");
  switch (r.verdict) {
    case ReportVerdict::Passed:
      out.append("/>\n");
      return;
    case ReportVerdict::Failed:
      out.append(">\n");
      // The message falls back from the answer to the failure type and then to "failed". An empty
      // type is passed on, and AppendFailure then leaves that attribute out.
      AppendFailure(out, r.answer.empty() ? (r.failureType.empty() ? "failed" : r.failureType) : r.answer,
                    r.failureType, r);
      break;
    case ReportVerdict::NoAnswer:
      out.append(">\n");
      // Unlike a failed row, this one always has a type, "timeout" when the row names none.
      AppendFailure(out, r.answer.empty() ? "no answer" : "no answer; " + r.answer,
                    r.failureType.empty() ? "timeout" : r.failureType, r);
      break;
    case ReportVerdict::Skipped:
      out.append(">\n      <skipped");
      if (!r.answer.empty()) Attribute(out, "message", r.answer);
      out.append("/>\n");
      break;
  }
  out.append("    </testcase>\n");
}

}  // namespace

std::string FormatJUnit(const VerifyReport& report) {
  const std::string tests = std::to_string(report.rows.size());
  // Rows without an answer count as failures, matching the failure element AppendCase writes for
  // them. The totals in both headers come from this one string, so they agree.
  const std::string failures =
      std::to_string(report.Count(ReportVerdict::Failed) + report.Count(ReportVerdict::NoAnswer));
  const std::string time = report_numbers::Seconds(report.seconds);
  // Both names are views into report.table, or the literal "verify" when no table is named, so
  // they stay valid while the report does.
  const std::string_view suite = report.table.empty() ? std::string_view("verify") : FileName(report.table);
  const std::string_view classname = report.table.empty() ? std::string_view("verify") : FileStem(report.table);

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  Attribute(out, "tests", tests);
  Attribute(out, "failures", failures);
  Attribute(out, "errors", "0");
  Attribute(out, "time", time);
  out.append(">\n  <testsuite");
  Attribute(out, "name", suite);
  Attribute(out, "tests", tests);
  Attribute(out, "failures", failures);
  Attribute(out, "errors", "0");
  Attribute(out, "skipped", std::to_string(report.Count(ReportVerdict::Skipped)));
  Attribute(out, "time", time);
  // Left out when empty, so the file carries no blank timestamp.
  if (!report.started.empty()) Attribute(out, "timestamp", report.started);
  out.append(">\n    <properties>\n");
  // The pairs hold references, so the report's strings are not copied. An empty one still gets its
  // property, with an empty value.
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"table", report.table},
                                    {"output", report.output},
                                    {"input", report.input}}) {
    out.append("      <property");
    Attribute(out, "name", name);
    Attribute(out, "value", value);
    out.append("/>\n");
  }
  out.append("    </properties>\n");
  for (const VerifyReportRow& r : report.rows) AppendCase(out, r, classname);
  out.append("  </testsuite>\n</testsuites>\n");
  return out;
}

}  // namespace quillon
