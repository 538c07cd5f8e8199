/*
 * Writes a verify report as one JSON object: the run's details, an array of rows, then a summary
 * of verdict counts and latencies. The layout is assembled by hand, with strings passing through
 * JsonString and missing numbers becoming null.
 */
#include <optional>

#include "reports/report_numbers.h"
#include "reports/text_escape.h"
#include "reports/verify_reports.h"

namespace quillon {

namespace {

// Tells "not measured" from a real zero: an empty optional gives null, while 0 gives 0. The result
// is appended without quotes.
std::string Number(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "null"; }

void AppendRow(std::string& out, const VerifyReportRow& r) {
  out.append("{\"row\": " + std::to_string(r.row));
  out.append(", \"name\": " + JsonString(r.name));
  out.append(", \"type\": " + JsonString(r.type));
  out.append(", \"number\": " + JsonString(r.number));
  out.append(", \"value\": " + std::to_string(r.value));
  out.append(", \"answer\": " + JsonString(r.answer));
  out.append(", \"verdict\": " + JsonString(ReportVerdictText(r.verdict)));
  out.append(", \"latency_us\": " + Number(r.latencyUs) + "}");
}

}  // namespace

std::string FormatVerifyJson(const VerifyReport& report) {
  std::string out = "{\n";
  out.append("  \"table\": " + JsonString(report.table) + ",\n");
  out.append("  \"output\": " + JsonString(report.output) + ",\n");
  out.append("  \"input\": " + JsonString(report.input) + ",\n");
  out.append("  \"started\": " + JsonString(report.started) + ",\n");
  out.append("  \"rows\": [");
  // The separator goes before each row and gains its comma after the first, so no comma trails the
  // last row, which JSON forbids.
  const char* separator = "\n    ";
  for (const VerifyReportRow& r : report.rows) {
    out.append(separator);
    AppendRow(out, r);
    separator = ",\n    ";
  }
  // Without rows the bracket closes on the same line, giving "[]"; otherwise it goes on a line of
  // its own.
  out.append(report.rows.empty() ? "],\n" : "\n  ],\n");

  const LatencySummary latency = SummarizeLatency(report.rows);
  out.append("  \"summary\": {\"passed\": " + std::to_string(report.Count(ReportVerdict::Passed)) +
             ", \"failed\": " + std::to_string(report.Count(ReportVerdict::Failed)) +
             ", \"no_answer\": " + std::to_string(report.Count(ReportVerdict::NoAnswer)) +
             ", \"skipped\": " + std::to_string(report.Count(ReportVerdict::Skipped)) +
             ", \"seconds\": " + report_numbers::Seconds(report.seconds) +
             ",\n              \"latency_us\": {\"min\": " + Number(latency.minUs) +
             ", \"median\": " + Number(latency.medianUs) + ", \"p95\": " + Number(latency.p95Us) +
             ", \"max\": " + Number(latency.maxUs) + "}}\n");
  out.append("}\n");
  return out;
}

}  // namespace quillon
