/*
 * Writes one finished or partial result as text twice, as a JSON object and as CSV sections, by
 * appending piece after piece to a string. Both formats read the same LinkTestResult and take the
 * verdict and summary from it, so they agree with each other. Small helpers settle how a missing
 * figure looks: null in JSON, an empty cell in CSV. The cells of a CSV row are appended in the
 * order of its header's titles, which nothing checks, so a column has to be changed in both
 * places.
 */
#include "linktest/link_reports.h"

#include <cmath>
#include <optional>

#include "linktest/link_text.h"
#include "reports/csv_cells.h"
#include "reports/report_numbers.h"
#include "reports/text_escape.h"
#include "table/table_file.h"

namespace quillon::linktest {

namespace {

// Rounds to the nearest whole number, halves away from zero: 999.5 gives 1000.
std::string Whole(double v) { return std::to_string(std::llround(v)); }
// The count of microseconds is the number of milliseconds times 1000, so three decimals show it
// exactly: 1234 us is 1.234.
std::string Milliseconds(std::chrono::microseconds us) { return report_numbers::Scaled(us.count(), 3); }
// Rounds before the decimal point is placed: 12.34 becomes 123 tenths, then 12.3.
std::string Tenths(double v) { return report_numbers::Scaled(std::llround(v * 10), 1); }
// Positions count from 1, which leaves 0 free to mean that there is none.
std::string Position(size_t n) { return n == 0 ? "null" : std::to_string(n); }
std::string Bool(bool b) { return b ? "true" : "false"; }

// An offered rate of 0 stands for no set rate and is written as null, so that a script does not
// read it as a rate of nothing. The measured rates keep their 0, which means there was no time
// span to measure.
void JsonBurst(std::string& out, const BurstResult& b) {
  out += "{\"offered_per_s\": " + (b.offeredPerS == 0 ? std::string("null") : std::to_string(b.offeredPerS));
  out += ", \"sent_per_s\": " + Whole(b.sentPerS) + ", \"achieved_per_s\": " + Whole(b.achievedPerS);
  out += ", \"sent\": " + std::to_string(b.sent) + ", \"received\": " + std::to_string(b.received);
  out += ", \"lost\": " + std::to_string(b.lost) + ", \"duplicated\": " + std::to_string(b.duplicated);
  out += ", \"reordered\": " + std::to_string(b.reordered) + ", \"busy\": " + std::to_string(b.busy);
  out += ", \"other\": " + std::to_string(b.other) + ", \"first_lost\": " + Position(b.firstLost);
  out += ", \"first_duplicated\": " + Position(b.firstDuplicated);
  out += ", \"first_reordered\": " + Position(b.firstReordered);
  out += ", \"reordered_after\": " + Position(b.reorderedAfter) + "}";
}

void JsonSysEx(std::string& out, const SysExStep& s) {
  out += "{\"size\": " + std::to_string(s.size) + ", \"whole\": " + Bool(s.whole);
  out += ", \"received_bytes\": " + std::to_string(s.receivedBytes);
  // Tests the optional, not its value: a difference at byte 0 is a real finding and is written as
  // 0.
  out += ", \"first_difference\": " + (s.firstDifference ? std::to_string(*s.firstDifference) : std::string("null"));
  out += ", \"ms\": " + Milliseconds(s.took) + "}";
}

// Breaks the line before the 21st, 41st number and so on, to keep long sample lists readable; the
// line break falls after a comma, where JSON allows it.
void JsonNumbers(std::string& out, const std::vector<int64_t>& numbers) {
  out += "[";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i % 20 == 0 ? ",\n                " : ", ";
    out += std::to_string(numbers[i]);
  }
  out += "]";
}

void JsonLatency(std::string& out, const LatencyResult& l) {
  const LatencyStats& s = l.stats;
  out += "{\"samples\": " + std::to_string(s.samples) + ", \"sent\": " + std::to_string(l.sent);
  out += ", \"lost\": " + std::to_string(l.lost) + ", \"duplicated\": " + std::to_string(l.duplicated);
  out += ", \"reordered\": " + std::to_string(l.reordered) + ", \"spacing_us\": " + std::to_string(l.spacing.count());
  out += ",\n              \"min_us\": " + std::to_string(s.minUs) + ", \"median_us\": " + std::to_string(s.medianUs);
  out += ", \"p95_us\": " + std::to_string(s.p95Us) + ", \"p99_us\": " + std::to_string(s.p99Us);
  out += ", \"max_us\": " + std::to_string(s.maxUs) + ", \"stddev_us\": " + Tenths(s.stddevUs);
  // Tells a reader which moment the figures and samples_us are timed from, since the two are not
  // comparable.
  out += ",\n              \"from\": " + std::string(l.fromOutput ? "\"output_cycle\"" : "\"hand_off\"");
  out += ",\n              \"samples_us\": ";
  JsonNumbers(out, l.samplesUs);
  // Timed from the output's cycle, the result also holds the same samples timed from the hand-off.
  // They go in an object of their own, without a count because it equals the one above. Timed from
  // the hand-off, the main figures are already these, and the object is left out.
  if (l.fromOutput) {
    const LatencyStats& h = l.handOffStats;
    out += ",\n              \"hand_off\": {\"min_us\": " + std::to_string(h.minUs);
    out += ", \"median_us\": " + std::to_string(h.medianUs) + ", \"p95_us\": " + std::to_string(h.p95Us);
    out += ", \"p99_us\": " + std::to_string(h.p99Us) + ", \"max_us\": " + std::to_string(h.maxUs);
    out += ", \"stddev_us\": " + Tenths(h.stddevUs) + ",\n                \"samples_us\": ";
    JsonNumbers(out, l.handOffSamplesUs);
    out += "}";
  }
  out += "}";
}

// Takes the writer of one item as a parameter, so bursts and SysEx steps share the layout. The
// separator starts as a plain line break and gains its comma after the first item, so no comma
// trails; an empty list becomes [].
template <typename T, typename F>
void JsonList(std::string& out, const std::vector<T>& items, F each) {
  out += "[";
  const char* separator = "\n    ";
  for (const T& item : items) {
    out += separator;
    each(out, item);
    separator = ",\n    ";
  }
  out += items.empty() ? "]" : "\n  ]";
}

void Number(std::string& out, int64_t n) { AppendNumberCell(out, n); }
// For figures where 0 means there is none: positions, the offered rate and the refused size. A
// plain count goes through Number instead, where 0 is a result.
void Optional(std::string& out, size_t n) {
  if (n == 0) {
    AppendCell(out, "");
  } else {
    AppendNumberCell(out, static_cast<int64_t>(n));
  }
}
// Ends the row itself, whereas data rows add their own line end after the last cell.
void Header(std::string& out, std::initializer_list<const char*> titles) {
  for (const char* t : titles) AppendCell(out, t);
  out += "\r\n";
}

}  // namespace

// The commas between members are written by hand, partly at the end of one piece and partly at the
// start of the next, so a member added or moved needs its neighbours looked at. Names, the summary
// and refusal texts pass through JsonString; the fixed words are quoted in place.
std::string FormatLinkTestJson(const std::string& output, const std::string& input, const LinkTestResult& r) {
  std::string out = "{\n";
  out += "  \"output\": " + JsonString(output) + ",\n";
  out += "  \"input\": " + JsonString(input) + ",\n";
  out += std::string("  \"verdict\": ") + (r.Verdict() == LinkVerdict::Ok ? "\"ok\"" : "\"fault\"") + ",\n";
  out += "  \"summary\": " + JsonString(LinkSummary(r)) + ",\n";
  out += "  \"finished\": " + Bool(r.finished) + ", \"stopped\": " + Bool(r.stopped) + ",\n";
  out += "  \"failure\": " + (r.failure.empty() ? std::string("null") : JsonString(r.failure)) + ",\n";
  out += "  \"echo\": {\"probes\": " + std::to_string(r.echo.probes) + ", \"echoed\": " +
         std::to_string(r.echo.echoed) + ", \"other\": " + std::to_string(r.echo.other) +
         ", \"answers\": " + Bool(r.echo.Answers()) + "},\n";
  out += "  \"bursts\": ";
  JsonList(out, r.bursts, JsonBurst);
  out += ",\n  \"sysex\": ";
  JsonList(out, r.sysex, JsonSysEx);
  out += ",\n  \"sysex_largest\": " + std::to_string(r.sysexLargest) + ",\n";
  out += "  \"sysex_refused\": ";
  // The size decides, not the text: an output may refuse a size without giving a reason.
  if (r.sysexRefusedSize == 0) {
    out += "null";
  } else {
    out += "{\"size\": " + std::to_string(r.sysexRefusedSize) + ", \"reason\": " + JsonString(r.sysexRefusal) + "}";
  }
  out += ",\n  \"latency\": ";
  if (r.latency) {
    JsonLatency(out, *r.latency);
  } else {
    out += "null";
  }
  out += "\n}\n";
  return out;
}

// Sections keep their order and their header rows even when they have no data, so a reader can
// find each by its first title.
std::string FormatLinkTestCsv(const std::string& output, const std::string& input, const LinkTestResult& r) {
  std::string out;
  Header(out, {"run", "output", "input", "verdict", "summary", "probes", "echoed", "other", "sysex_largest",
               "sysex_refused", "sysex_refusal", "failure", "stopped"});
  // A run ended by a refused message also counts as finished, and its failure cell tells the
  // difference. "ended" is left for a result with neither flag set.
  AppendCell(out, r.finished ? "finished" : (r.stopped ? "stopped" : "ended"));
  AppendSpreadsheetText(out, output);
  AppendSpreadsheetText(out, input);
  AppendCell(out, r.Verdict() == LinkVerdict::Ok ? "ok" : "fault");
  AppendSpreadsheetText(out, LinkSummary(r));
  Number(out, static_cast<int64_t>(r.echo.probes));
  Number(out, static_cast<int64_t>(r.echo.echoed));
  Number(out, static_cast<int64_t>(r.echo.other));
  Number(out, static_cast<int64_t>(r.sysexLargest));
  Optional(out, r.sysexRefusedSize);
  AppendSpreadsheetText(out, r.sysexRefusal);
  AppendSpreadsheetText(out, r.failure);
  AppendCell(out, r.stopped ? "yes" : "no");
  out += "\r\n\r\n";

  Header(out, {"burst", "offered_per_s", "sent_per_s", "achieved_per_s", "sent", "received", "lost", "duplicated",
               "reordered", "busy", "other", "first_lost", "first_duplicated", "first_reordered", "reordered_after"});
  for (size_t i = 0; i < r.bursts.size(); ++i) {
    const BurstResult& b = r.bursts[i];
    // Bursts are numbered from 1, like the message positions further along the row.
    Number(out, static_cast<int64_t>(i + 1));
    Optional(out, b.offeredPerS);
    Number(out, std::llround(b.sentPerS));
    Number(out, std::llround(b.achievedPerS));
    // Plain counts first, then the positions, which may be empty; both lists follow the order of
    // the titles above.
    for (const size_t n : {b.sent, b.received, b.lost, b.duplicated, b.reordered, b.busy, b.other}) {
      Number(out, static_cast<int64_t>(n));
    }
    for (const size_t n : {b.firstLost, b.firstDuplicated, b.firstReordered, b.reorderedAfter}) Optional(out, n);
    out += "\r\n";
  }
  out += "\r\n";

  Header(out, {"sysex_size", "whole", "received_bytes", "first_difference", "ms"});
  for (const SysExStep& s : r.sysex) {
    Number(out, static_cast<int64_t>(s.size));
    AppendCell(out, s.whole ? "yes" : "no");
    Number(out, static_cast<int64_t>(s.receivedBytes));
    if (s.firstDifference) {
      Number(out, static_cast<int64_t>(*s.firstDifference));
    } else {
      AppendCell(out, "");
    }
    AppendCell(out, Milliseconds(s.took));
    out += "\r\n";
  }
  out += "\r\n";

  Header(out, {"latency_samples", "sent", "lost", "duplicated", "reordered", "spacing_us", "min_us", "median_us",
               "p95_us", "p99_us", "max_us", "stddev_us", "from", "hand_off_median_us", "hand_off_p95_us"});
  // Without a latency phase the section is its header alone.
  if (r.latency) {
    const LatencyResult& l = *r.latency;
    for (const size_t n : {l.stats.samples, l.sent, l.lost, l.duplicated, l.reordered}) {
      Number(out, static_cast<int64_t>(n));
    }
    Number(out, l.spacing.count());
    for (const int64_t n : {l.stats.minUs, l.stats.medianUs, l.stats.p95Us, l.stats.p99Us, l.stats.maxUs}) {
      Number(out, n);
    }
    AppendCell(out, Tenths(l.stats.stddevUs));
    AppendCell(out, l.fromOutput ? "output_cycle" : "hand_off");
    // Two cells are written either way, so that the row has as many as its header.
    if (l.fromOutput) {
      Number(out, l.handOffStats.medianUs);
      Number(out, l.handOffStats.p95Us);
    } else {
      AppendCell(out, "");
      AppendCell(out, "");
    }
    out += "\r\n";
  }
  out += "\r\n";

  Header(out, {"sample", "latency_us", "hand_off_us"});
  if (r.latency) {
    const LatencyResult& l = *r.latency;
    for (size_t i = 0; i < l.samplesUs.size(); ++i) {
      Number(out, static_cast<int64_t>(i + 1));
      Number(out, l.samplesUs[i]);
      // The hand-off list is filled alongside samplesUs or left empty, so equal indexes mean the
      // same sample.
      if (i < l.handOffSamplesUs.size()) {
        Number(out, l.handOffSamplesUs[i]);
      } else {
        AppendCell(out, "");
      }
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace quillon::linktest
