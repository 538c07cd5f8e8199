#pragma once

// The Link Test in words: one line per phase (and per burst and ladder
// step) as the command prints them and the window may list them, and the
// summary, which gives the verdict first:
//   Link OK: 0 lost, 0 reordered, SysEx whole up to 32,720 bytes, latency median 21.4 ms (p95 22.0 ms)
//   Link fault: 10 lost in the burst at 100,000/s (the first: message 100); SysEx of 4,096 bytes cut at 1,000

#include <cstdint>
#include <string>
#include <vector>

#include "linktest/link_result.h"

namespace quillon::linktest {

// 32720 as "32,720".
std::string GroupedNumber(uint64_t n);
// "at 1,000/s", or "as fast as the output takes them" for 0.
std::string RateText(uint32_t perSecond);
// Microseconds as "850 us" below a millisecond, else "21.4 ms" (the micro
// sign as UTF-8).
std::string DurationText(int64_t microseconds);

// "Quillon Loopback → Quillon Loopback".
std::string PathText(const std::string& output, const std::string& input);

std::string EchoLine(const EchoResult& echo);
std::string BurstLine(const BurstResult& burst);
std::string SysExLine(const SysExStep& step);
std::string SysExRefusalLine(const LinkTestResult& result);
std::string LatencyLine(const LatencyResult& latency);
// The verdict first, then the figures (OK) or every fault found.
std::string LinkSummary(const LinkTestResult& result);

// The lines of what the result gained since the last call, in the order
// the steps ended (the cursor remembers what was given).
struct LinkLineCursor {
  bool echo = false;
  size_t bursts = 0;
  size_t sysex = 0;
  bool refusal = false;
  bool latency = false;
};
std::vector<std::string> TakeNewLines(const LinkTestResult& result, LinkLineCursor& cursor);

}  // namespace quillon::linktest
