/*
 * Builds list cells that stay on one line, and guards text that a spreadsheet would run as a
 * formula. Text passes from AppendSpreadsheetText through AppendOneLineCell to AppendCell, which
 * does the quoting; numbers go to AppendCell directly.
 */
#include "reports/csv_cells.h"

#include "table/table_file.h"

namespace quillon {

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

namespace {

// An optional sign, digits, and an optional fraction with digits after the
// point.
bool IsPlainDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const auto digits = [&text, &i] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  // Digits are required on both sides of a point, so "-1" and "+0.5" pass, while "-", "+.5", "-1."
  // and "-1e5" do not and get the quote.
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

bool LooksLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !IsPlainDecimal(text);
    default:
      return false;
  }
}

void AppendSpreadsheetText(std::string& out, std::string_view text) {
  if (!LooksLikeFormula(text)) {
    AppendOneLineCell(out, text);
    return;
  }
  std::string guarded;
  guarded.reserve(text.size() + 1);
  // The quote goes in before line breaks are flattened, so a leading carriage return is still seen
  // by the check.
  guarded.push_back('\'');
  guarded.append(text);
  AppendOneLineCell(out, guarded);
}

void AppendNumberCell(std::string& out, int64_t number) { AppendCell(out, std::to_string(number)); }

}  // namespace quillon
