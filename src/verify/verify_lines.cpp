/*
 * Turns verify results into report rows and report rows into single lines of text. ReportRowOf and
 * SkippedReportRow fill the rows, and VerifyRowLine prints them, shortening answers through
 * ShortAnswer. Failure types and short forms are both derived from the wording of the answer text,
 * so a change to the texts the matcher builds must be followed here.
 */
#include "verify/verify_lines.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace quillon {

namespace {

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "Value: <100>" -> "100"
std::string_view Bracketed(std::string_view s) {
  // Without a '<' the second search starts at npos and finds nothing either; the result is then
  // empty.
  const size_t open = s.find('<');
  const size_t close = s.find('>', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return s.substr(open + 1, close - open - 1);
}

std::string ShortOne(std::string_view a) {
  // The rest is shortened in its turn: "late: Value: <64>" becomes "late answer 64".
  if (StartsWith(a, "late: ")) return "late " + ShortOne(a.substr(6));
  if (StartsWith(a, "Value: ") || StartsWith(a, "Echo: ")) return "answer " + std::string(Bracketed(a));
  if (StartsWith(a, "Error: ")) {
    // "Error: <5> [ CmdErr NotFinalized ]" -> "CmdErr NotFinalized"
    const size_t open = a.find('[');
    const size_t close = a.rfind(']');
    std::string flags;
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      flags = std::string(a.substr(open + 1, close - open - 1));
      while (!flags.empty() && flags.front() == ' ') flags.erase(flags.begin());
      while (!flags.empty() && flags.back() == ' ') flags.pop_back();
    }
    // An error without flag names falls back to its number, as in "error 5".
    return flags.empty() ? "error " + std::string(Bracketed(a)) : flags;
  }
  // 16 is the length of "Malformed report"; the colon and the bytes after it are kept. The 8 below
  // is that of "Not sent".
  if (StartsWith(a, "Malformed report")) return "malformed report" + std::string(a.substr(16));
  if (StartsWith(a, "Not sent")) return "not sent" + std::string(a.substr(8));
  return std::string(a);
}

std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

}  // namespace

VerifyReportRow ReportRowOf(const VerifyRowResult& r, const std::string& type) {
  VerifyReportRow row;
  row.row = r.row;
  row.name = r.name;
  row.type = type;
  row.number = r.number;
  row.value = r.valueSent;
  row.answer = r.answer;
  row.latencyUs = r.latencyUs;
  // A late answer still counts as a timeout, because the verdict is looked at before the text.
  switch (r.verdict) {
    case Verdict::Pass: row.verdict = ReportVerdict::Passed; break;
    case Verdict::NoAnswer:
      row.verdict = ReportVerdict::NoAnswer;
      row.failureType = "timeout";
      break;
    case Verdict::Fail:
      row.verdict = ReportVerdict::Failed;
      // The order of the tests matters. "Error: <1> [ CmdErr ] / Value: <64>" begins like an error
      // report but is a mismatch, so the separator is looked for first; a "Not sent" reason goes
      // ahead of both, as it might contain the separator.
      if (StartsWith(r.answer, "Not sent")) {
        row.failureType = "not sent";
      } else if (r.answer.find(" / ") != std::string::npos) {
        row.failureType = "mismatch";  // answers that disagree, or a flood
      } else if (StartsWith(r.answer, "Error: ")) {
        row.failureType = "error report";
      } else if (StartsWith(r.answer, "Malformed report")) {
        row.failureType = "malformed report";
      } else {
        row.failureType = "mismatch";
      }
      break;
  }
  return row;
}

VerifyReportRow SkippedReportRow(const TableGrid& grid, const SgItems& items, int row, const std::string& why) {
  VerifyReportRow r;
  r.row = row;
  r.name = grid.Cell(col_name, row);
  r.number = grid.Cell(col_param_nr, row);
  // A row without a record keeps the default type and value, while its name and number still come
  // from the grid.
  if (static_cast<size_t>(row) < items.size()) {
    const t_sg_item& item = items[static_cast<size_t>(row)];
    r.type = kSendTypeTexts[item.send_type];
    r.value = item.value;
  }
  r.answer = why;
  r.verdict = ReportVerdict::Skipped;
  return r;
}

// Shortens each part between separators by itself: "Value: <64> / Error: <1> [ CmdErr ]" becomes
// "answer 64 / CmdErr".
std::string ShortAnswer(const std::string& answer) {
  std::string out;
  std::string_view rest(answer);
  for (;;) {
    const size_t sep = rest.find(" / ");
    if (!out.empty()) out += " / ";
    out += ShortOne(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    // Steps over the part and the three characters of the separator.
    rest.remove_prefix(sep + 3);
  }
  return out;
}

std::string VerifyRowLine(const VerifyReportRow& r) {
  std::string line = "row " + std::to_string(r.row);
  const std::string name = OneLine(r.name);
  if (!name.empty()) line += " " + name;
  line += ": ";
  if (!r.type.empty()) line += r.type + " ";
  line += OneLine(r.number) + " = " + std::to_string(r.value) + ": " + ReportVerdictText(r.verdict);
  std::vector<std::string> details;
  // A skipped row holds a free reason rather than an answer, so it is not shortened, only kept on
  // one line.
  if (!r.answer.empty()) details.push_back(r.verdict == ReportVerdict::Skipped ? OneLine(r.answer) : ShortAnswer(r.answer));
  if (r.latencyUs) {
    char ms[32];
    // Microseconds become milliseconds with one decimal: 4230 gives "4.2 ms".
    std::snprintf(ms, sizeof ms, "%.1f ms", static_cast<double>(*r.latencyUs) / 1000.0);
    details.emplace_back(ms);
  }
  if (!details.empty()) {
    line += " (";
    for (size_t i = 0; i < details.size(); ++i) line += (i > 0 ? ", " : "") + details[i];
    line += ")";
  }
  return line;
}

}  // namespace quillon
