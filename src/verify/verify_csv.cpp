#include "verify/verify_csv.h"

#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "table/table_file.h"

namespace quillon {

namespace {

void AppendOneLineCell(std::string& out, std::string_view cell) {
  if (cell.find_first_of("\r\n") == std::string_view::npos) {
    AppendCell(out, cell);
    return;
  }
  std::string flat(cell);
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  AppendCell(out, flat);
}

}  // namespace

std::string FormatVerifyCsv(const std::vector<VerifyRowResult>& results) {
  std::string text;
  for (const char* title : {"Row", "Name", "Number", "Value sent", "Answer", "Verdict"}) AppendCell(text, title);
  text.append("\r\n");
  for (const VerifyRowResult& r : results) {
    AppendCell(text, std::to_string(r.row));
    AppendOneLineCell(text, r.name);
    AppendOneLineCell(text, r.number);
    AppendCell(text, std::to_string(r.valueSent));
    AppendOneLineCell(text, r.answer);
    AppendCell(text, VerdictText(r.verdict));
    text.append("\r\n");
  }
  return text;
}

void SaveVerifyCsv(const std::vector<VerifyRowResult>& results, const std::string& utf8Path) {
  platform::WriteFileAtomically(utf8Path, platform::Utf8ToAnsi(FormatVerifyCsv(results)));
}

}  // namespace quillon
