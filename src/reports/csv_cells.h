#pragma once

// Cells of comma-separated lists that are one line per row, written as in a
// table file (AppendCell: the cell followed by a comma, quoted when the
// table reader would not give it back as it is).

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// A cell as it is, except that a line break in it (CR or LF) becomes a
// blank: the list keeps one line per row. For files that are read back as
// data, such as an exported device map.
void AppendOneLineCell(std::string& out, std::string_view cell);

// True for text that a spreadsheet would take for a formula: it begins
// with =, +, -, @, a tab or a carriage return. A plain decimal number
// ("-1", "+0.5") is no formula: the spreadsheet reads it as that number.
bool LooksLikeFormula(std::string_view text);

// A text cell of a list that is opened in a spreadsheet: as
// AppendOneLineCell, with a single quote put before text that
// LooksLikeFormula, so that the spreadsheet shows the text instead of
// running it. The check looks at the text as it is, before line breaks
// become blanks. Cells that hold numbers the program counted (row numbers,
// values, times) go through AppendNumberCell instead and never get one.
void AppendSpreadsheetText(std::string& out, std::string_view text);

// A number cell: the decimal digits, with a minus sign when negative.
void AppendNumberCell(std::string& out, int64_t number);

}  // namespace quillon
