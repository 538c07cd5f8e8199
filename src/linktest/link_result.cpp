/*
 * Boils raw latency samples down to a few figures and judges a whole run from the counts its
 * phases left. The totals add the bursts to the latency phase when there was one, and the verdict
 * builds on those totals.
 */
#include "linktest/link_result.h"

#include <algorithm>
#include <cmath>

namespace quillon::linktest {

// Takes its own copy to sort, so the caller's list stays in sending order.
LatencyStats SummarizeLatency(std::vector<int64_t> samplesUs) {
  LatencyStats s;
  s.samples = samplesUs.size();
  if (samplesUs.empty()) return s;
  std::sort(samplesUs.begin(), samplesUs.end());
  const auto rank = [&samplesUs](double p) {
    // Nearest rank: the smallest sample with at least p of them at or below it.
    const auto n = static_cast<double>(samplesUs.size());
    const auto r = static_cast<size_t>(std::ceil(p * n));
    // Ten samples at 0.95 give ceil(9.5) = 10, the largest; at 0.5 the fifth. The clamp keeps the
    // rank within 1..n before it becomes an index.
    return samplesUs[std::clamp<size_t>(r, 1, samplesUs.size()) - 1];
  };
  s.minUs = samplesUs.front();
  s.maxUs = samplesUs.back();
  s.medianUs = rank(0.5);
  s.p95Us = rank(0.95);
  s.p99Us = rank(0.99);
  double mean = 0;
  for (const int64_t v : samplesUs) mean += static_cast<double>(v);
  mean /= static_cast<double>(samplesUs.size());
  double squares = 0;
  for (const int64_t v : samplesUs) squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
  // Divides by n, not n - 1, so a single sample gives 0.
  s.stddevUs = std::sqrt(squares / static_cast<double>(samplesUs.size()));
  return s;
}

size_t LinkTestResult::Lost() const {
  size_t n = latency ? latency->lost : 0;
  for (const BurstResult& b : bursts) n += b.lost;
  return n;
}

size_t LinkTestResult::Duplicated() const {
  size_t n = latency ? latency->duplicated : 0;
  for (const BurstResult& b : bursts) n += b.duplicated;
  return n;
}

size_t LinkTestResult::Reordered() const {
  size_t n = latency ? latency->reordered : 0;
  for (const BurstResult& b : bursts) n += b.reordered;
  return n;
}

// A SysEx size refused before sending adds no step, so it is no fault.
LinkVerdict LinkTestResult::Verdict() const {
  if (!failure.empty() || echo.echoed < echo.probes) return LinkVerdict::Fault;
  if (Lost() + Duplicated() + Reordered() > 0) return LinkVerdict::Fault;
  for (const SysExStep& s : sysex) {
    if (!s.whole) return LinkVerdict::Fault;
  }
  return LinkVerdict::Ok;
}

}  // namespace quillon::linktest
