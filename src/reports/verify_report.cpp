/*
 * Boils the rows of a verify run down to verdict words, counts and latency figures, and joins them
 * into one summary line. VerifySummaryLine counts the rows once per verdict and takes the
 * latencies from SummarizeLatency, which works on a sorted copy, so the report itself is left
 * unchanged.
 */
#include "reports/verify_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {

const char* ReportVerdictText(ReportVerdict verdict) {
  switch (verdict) {
    case ReportVerdict::Passed: return "passed";
    case ReportVerdict::Failed: return "failed";
    case ReportVerdict::NoAnswer: return "no answer";
    case ReportVerdict::Skipped: return "skipped";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new verdict is not handled.
  return "";
}

const char* ReportVerdictShortText(ReportVerdict verdict) {
  switch (verdict) {
    case ReportVerdict::Passed: return "pass";
    case ReportVerdict::Failed: return "fail";
    case ReportVerdict::NoAnswer: return "no answer";
    case ReportVerdict::Skipped: return "skipped";
  }
  return "";
}

LatencySummary SummarizeLatency(const std::vector<VerifyReportRow>& rows) {
  std::vector<int64_t> us;
  for (const VerifyReportRow& r : rows) {
    if (r.latencyUs) us.push_back(*r.latencyUs);
  }
  LatencySummary s;
  // All four figures stay unset together; past this point all four are set.
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  // Nearest rank: the smallest sample with at least p of the samples at or
  // below it.
  const auto rank = [&us](double p) {
    const auto n = static_cast<double>(us.size());
    // With ten samples, p = 0.5 gives k = 5, the fifth smallest, and p = 0.95 rounds 9.5 up to the
    // tenth. The lower bound of 1 keeps the index from wrapping below zero. The result is always a
    // measured sample, never an average of two.
    size_t k = static_cast<size_t>(std::max(1.0, std::ceil(p * n)));
    return us[std::min(k, us.size()) - 1];
  };
  s.minUs = us.front();
  s.medianUs = rank(0.5);
  s.p95Us = rank(0.95);
  s.maxUs = us.back();
  return s;
}

int VerifyReport::Count(ReportVerdict verdict) const {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [verdict](const VerifyReportRow& r) { return r.verdict == verdict; }));
}

namespace {

std::string Milliseconds(int64_t us) {
  char text[32];
  // One decimal is kept: 1234 us becomes 1.2 ms.
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(us) / 1000.0);
  return text;
}

}  // namespace

std::string VerifySummaryLine(const VerifyReport& report) {
  std::string line = std::to_string(report.Count(ReportVerdict::Passed)) + " passed, " +
                     std::to_string(report.Count(ReportVerdict::Failed)) + " failed, " +
                     std::to_string(report.Count(ReportVerdict::NoAnswer)) + " without answer";
  if (const int skipped = report.Count(ReportVerdict::Skipped); skipped > 0) {
    line += ", " + std::to_string(skipped) + " skipped";
  }
  const LatencySummary latency = SummarizeLatency(report.rows);
  // The median stands for all four figures, so the dereferences below need no checks of their own.
  if (!latency.medianUs) return line + "; no answer latency";
  return line + "; answer latency median " + Milliseconds(*latency.medianUs) + ", p95 " +
         Milliseconds(*latency.p95Us) + ", max " + Milliseconds(*latency.maxUs);
}

}  // namespace quillon
