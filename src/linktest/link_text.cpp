/*
 * Turns the figures of a link test into UTF-8 text, both as single lines per step and as one
 * closing verdict. The line functions and LinkSummary read the result without changing it, and
 * they share the small formatters and the fault wording at the top, so a count or a cut message
 * reads the same in both. TakeNewLines is for a result that is still growing: the caller keeps the
 * cursor between calls, and that cursor is the only state carried over.
 */
#include "linktest/link_text.h"

#include <cmath>

namespace quillon::linktest {

namespace {

// Rounds to the nearest whole number before grouping, so 999.6 reads "1,000/s".
std::string Rate(double perSecond) { return GroupedNumber(static_cast<uint64_t>(std::llround(perSecond))) + "/s"; }

// Only exactly 1 takes the singular; 0 takes the plural.
std::string Plural(size_t n, const char* one, const char* many) { return GroupedNumber(n) + " " + (n == 1 ? one : many); }

// The losses, duplicates and reorders of a batch, with the first of each.
void AddBatchFaults(std::vector<std::string>& faults, const std::string& where, size_t lost, size_t firstLost,
                    size_t duplicated, size_t firstDuplicated, size_t reordered, size_t firstReordered,
                    size_t reorderedAfter) {
  // The space belongs to the place, so an empty `where` leaves no double space before the bracket.
  const std::string at = where.empty() ? "" : " " + where;
  if (lost > 0) {
    faults.push_back(GroupedNumber(lost) + " lost" + at + " (the first: message " + GroupedNumber(firstLost) + ")");
  }
  if (duplicated > 0) {
    faults.push_back(GroupedNumber(duplicated) + " duplicated" + at + " (the first: message " +
                     GroupedNumber(firstDuplicated) + ")");
  }
  if (reordered > 0) {
    faults.push_back(GroupedNumber(reordered) + " reordered" + at + " (message " + GroupedNumber(firstReordered) +
                     " came after " + GroupedNumber(reorderedAfter) + ")");
  }
}

// Words a message that did not come back whole; callers test `whole` first.
std::string SysExFault(const SysExStep& s) {
  const std::string what = "SysEx of " + GroupedNumber(s.size) + " bytes";
  // With no difference recorded, the fault lies where the bytes ended. Of 4,096 bytes, 1,000 right
  // ones and then an F7 give a difference at 1,000 with 1,001 received: 1,000 + 1 reaches 1,001,
  // so it reads as cut at 1,000. A difference at 500 would give 501, short of 1,001, and reads as
  // differing.
  const size_t at = s.firstDifference.value_or(s.receivedBytes);
  // Cut: every byte that came was right (but for an F7 where the cut is).
  if (s.receivedBytes < s.size && at + 1 >= s.receivedBytes) return what + " cut at " + GroupedNumber(at);
  // A message that came back at full length or longer also ends here, since it cannot be a cut.
  return what + " differs at byte " + GroupedNumber(at);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& p : parts) {
    if (!text.empty()) text += separator;
    text += p;
  }
  return text;
}

}  // namespace

std::string GroupedNumber(uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma never shifts the positions still to come: 1234567
  // becomes 1234,567 at i = 7, then 1,234,567 at i = 4. Stopping at 3 keeps a comma off the front
  // and the unsigned index from wrapping.
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

std::string RateText(uint32_t perSecond) {
  return perSecond == 0 ? "as fast as the output takes them" : "at " + GroupedNumber(perSecond) + "/s";
}

std::string DurationText(int64_t microseconds) {
  // A negative time shows as 0; it would also turn into a huge number in the unsigned cast below.
  if (microseconds < 0) microseconds = 0;
  if (microseconds < 1000) return std::to_string(microseconds) + " \xC2\xB5s";
  // Rounds to whole tenths first, so a carry reaches the milliseconds: 1,960 gives 20 tenths and
  // "2.0 ms", 21,449 gives 214 and "21.4 ms".
  const int64_t tenths = (microseconds + 50) / 100;
  return GroupedNumber(static_cast<uint64_t>(tenths / 10)) + "." + std::to_string(tenths % 10) + " ms";
}

std::string PathText(const std::string& output, const std::string& input) {
  return output + " \xE2\x86\x92 " + input;
}

// Answers is tested before Silent, the same order as in LinkSummary, so line and summary agree on
// the verdict.
std::string EchoLine(const EchoResult& e) {
  const std::string came = GroupedNumber(e.echoed) + " of " + GroupedNumber(e.probes) + " probe messages came back";
  if (e.Answers()) {
    return "Echo: " + came + " while " + Plural(e.other, "other message", "other messages") +
           " arrived: the path answers instead of echoing";
  }
  if (e.Silent()) return "Echo: nothing came back at the input (" + GroupedNumber(e.probes) + " probe messages sent)";
  return "Echo: " + came + (e.other > 0 ? ", and " + Plural(e.other, "other message", "other messages") : "");
}

// The main counts are printed even at zero; the busy waits, other messages and first message
// numbers appear only when their count is above zero, as a first number means nothing without one.
std::string BurstLine(const BurstResult& b) {
  std::string line = "Burst " + RateText(b.offeredPerS) + ": " + GroupedNumber(b.sent) + " sent (" + Rate(b.sentPerS) +
                     "), " + GroupedNumber(b.received) + " arrived (" + Rate(b.achievedPerS) + "); " +
                     GroupedNumber(b.lost) + " lost, " + GroupedNumber(b.duplicated) + " duplicated, " +
                     GroupedNumber(b.reordered) + " reordered";
  if (b.busy > 0) line += ", " + Plural(b.busy, "busy wait", "busy waits");
  if (b.other > 0) line += ", " + Plural(b.other, "other message", "other messages");
  if (b.lost > 0) line += "; the first lost: message " + GroupedNumber(b.firstLost);
  if (b.duplicated > 0) line += "; the first duplicated: message " + GroupedNumber(b.firstDuplicated);
  if (b.reordered > 0) {
    line += "; message " + GroupedNumber(b.firstReordered) + " came after " + GroupedNumber(b.reorderedAfter);
  }
  return line;
}

std::string SysExLine(const SysExStep& s) {
  if (s.whole) return "SysEx of " + GroupedNumber(s.size) + " bytes: whole in " + DurationText(s.took.count());
  // The bytes arrived can be one more than the cut position, when an F7 came at the cut.
  return SysExFault(s) + " (" + GroupedNumber(s.receivedBytes) + " bytes arrived in " + DurationText(s.took.count()) +
         ")";
}

std::string SysExRefusalLine(const LinkTestResult& r) {
  // A refused size of 0 means that no size was refused, and gives an empty string.
  if (r.sysexRefusedSize == 0) return {};
  std::string line = "SysEx of " + GroupedNumber(r.sysexRefusedSize) + " bytes: refused by the output";
  if (!r.sysexRefusal.empty()) line += " (" + r.sysexRefusal + ")";
  return line;
}

std::string LatencyLine(const LatencyResult& l) {
  const LatencyStats& s = l.stats;
  std::string line = "Latency: " + GroupedNumber(s.samples) + " of " + GroupedNumber(l.sent) + " samples " +
                     DurationText(l.spacing.count()) + " apart";
  // Without samples there are no statistics to show, but the faults below are still added.
  if (s.samples > 0) {
    if (l.fromOutput) line += ", timed from the output's cycle";
    line += ": min " + DurationText(s.minUs) + ", median " + DurationText(s.medianUs) + ", p95 " +
            DurationText(s.p95Us) + ", p99 " + DurationText(s.p99Us) + ", max " + DurationText(s.maxUs) +
            ", jitter (std. dev.) " + DurationText(std::llround(s.stddevUs));
    // The hand-off figures add something only when the main ones are timed from the output.
    if (l.fromOutput && l.handOffStats.samples > 0) {
      line += "; from the hand-off: median " + DurationText(l.handOffStats.medianUs) + ", p95 " +
              DurationText(l.handOffStats.p95Us);
    }
  }
  std::vector<std::string> faults;
  AddBatchFaults(faults, "", l.lost, l.firstLost, l.duplicated, l.firstDuplicated, l.reordered, l.firstReordered, l.reorderedAfter);
  if (!faults.empty()) line += "; " + Joined(faults, ", ");
  return line;
}

std::string LinkSummary(const LinkTestResult& r) {
  std::vector<std::string> faults;
  // A failure that ended the run comes first, ahead of the faults measured before it.
  if (!r.failure.empty()) faults.push_back(r.failure);
  const EchoResult& e = r.echo;
  if (e.Answers()) {
    faults.push_back("the path does not echo: " + GroupedNumber(e.echoed) + " of " + GroupedNumber(e.probes) +
                     " probe messages came back while " + Plural(e.other, "other message", "other messages") +
                     " arrived (a device that answers?)");
  } else if (e.Silent()) {
    faults.push_back("nothing came back at the input (" + GroupedNumber(e.probes) + " probe messages sent)");
  } else if (e.checked && e.echoed < e.probes) {
    // Requiring `checked` keeps an echo step that never ended from counting as lost probes, and
    // echoed < probes keeps the unsigned subtraction from wrapping.
    faults.push_back(GroupedNumber(e.probes - e.echoed) + " of " + GroupedNumber(e.probes) + " probe messages lost");
  }
  for (const BurstResult& b : r.bursts) {
    AddBatchFaults(faults, "in the burst " + RateText(b.offeredPerS), b.lost, b.firstLost, b.duplicated,
                   b.firstDuplicated, b.reordered, b.firstReordered, b.reorderedAfter);
  }
  for (const SysExStep& s : r.sysex) {
    if (!s.whole) faults.push_back(SysExFault(s));
  }
  if (r.latency) {
    const LatencyResult& l = *r.latency;
    AddBatchFaults(faults, "of " + GroupedNumber(l.sent) + " latency samples", l.lost, l.firstLost, l.duplicated,
                   l.firstDuplicated, l.reordered, l.firstReordered, l.reorderedAfter);
  }
  // A single fault decides the verdict, even for a stopped run. A size refused by the output is
  // not among the faults; it shows only in the figures below.
  if (!faults.empty()) return std::string(r.stopped ? "Link fault (stopped): " : "Link fault: ") + Joined(faults, "; ");

  std::vector<std::string> figures{GroupedNumber(r.Lost()) + " lost", GroupedNumber(r.Reordered()) + " reordered"};
  // A size carried whole takes precedence over a refusal, which then only marks the output's
  // limit.
  if (r.sysexLargest > 0) {
    figures.push_back("SysEx whole up to " + GroupedNumber(r.sysexLargest) + " bytes");
  } else if (r.sysexRefusedSize > 0) {
    figures.push_back("SysEx refused by the output");
  }
  // The latency result can be present with no samples, and a median would then be meaningless.
  if (r.latency && r.latency->stats.samples > 0) {
    figures.push_back("latency median " + DurationText(r.latency->stats.medianUs) + " (p95 " +
                      DurationText(r.latency->stats.p95Us) + ")");
  }
  return std::string(r.stopped ? "Link test stopped, no fault so far: " : "Link OK: ") + Joined(figures, ", ");
}

// The cursor's counts are indexes into the result's lists, so those may only grow between calls,
// and a new run needs a fresh cursor. Calling again with nothing new returns an empty list.
std::vector<std::string> TakeNewLines(const LinkTestResult& r, LinkLineCursor& c) {
  std::vector<std::string> lines;
  if (!c.echo && r.echo.checked) {
    c.echo = true;
    lines.push_back(EchoLine(r.echo));
  }
  for (; c.bursts < r.bursts.size(); ++c.bursts) lines.push_back(BurstLine(r.bursts[c.bursts]));
  for (; c.sysex < r.sysex.size(); ++c.sysex) lines.push_back(SysExLine(r.sysex[c.sysex]));
  if (!c.refusal && r.sysexRefusedSize > 0) {
    c.refusal = true;
    lines.push_back(SysExRefusalLine(r));
  }
  if (!c.latency && r.latency) {
    c.latency = true;
    lines.push_back(LatencyLine(*r.latency));
  }
  return lines;
}

}  // namespace quillon::linktest
