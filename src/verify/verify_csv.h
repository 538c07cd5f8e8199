#pragma once

// The list of a verify run as a comma-separated file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/verify.h"

namespace quillon {

// One line of the list.
struct VerifyRowResult {
  int row = 0;             // the grid row
  std::string name;        // the row's Name cell
  std::string number;      // the row's Number cell as written ("$0001")
  int32_t valueSent = 0;   // the value on the wire
  std::string answer;      // VerifyOutcome::answer
  Verdict verdict = Verdict::NoAnswer;
  // From the hand-over of the row's last message to the driver to the
  // arrival of its first answer; none without an answer.
  std::optional<int64_t> latencyUs;
};

// The header line "Row,Name,Number,Value sent,Answer,Verdict,latency_us,"
// and one line per result, written as the CSV report of a verify run
// (FormatVerifyReportCsv): each cell as in a table file (followed by a
// comma, quoted when it holds a blank, comma, double quote or control
// character), a leading single quote on text a spreadsheet would run as a
// formula, an empty latency_us cell without an answer, CR LF line ends,
// UTF-8. A line break inside a cell becomes a blank: the file keeps one
// line per row.
std::string FormatVerifyCsv(const std::vector<VerifyRowResult>& results);

// Writes the list in the system's 8-bit code page, as table files are
// written; a failed write leaves an old file whole and throws FileError
// naming the file and the reason.
void SaveVerifyCsv(const std::vector<VerifyRowResult>& results, const std::string& utf8Path);

}  // namespace quillon
