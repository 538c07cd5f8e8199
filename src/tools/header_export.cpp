#include "tools/header_export.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "table/transmission.h"

namespace quillon {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A name as comment text that cannot end the comment early, open a nested
// one, or break the line: "*/" and "/*" lose their meaning by a blank
// between the two characters, control characters become blanks.
std::string CommentText(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
    if (!out.empty() && ((out.back() == '*' && c == '/') || (out.back() == '/' && c == '*'))) out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

bool RowIsEmpty(const TableGrid& grid, int row) {
  for (int col = 0; col < static_cast<int>(TableRow::kCols); ++col) {
    if (!grid.Cell(col, row).empty()) return false;
  }
  return true;
}

void AppendMessage(std::string& out, const ShortMessage& m) {
  out.append(std::to_string(m.status));
  out.append(", ");
  out.append(std::to_string(m.data1));
  out.append(", ");
  out.append(std::to_string(m.data2));
  out.append(", ");
}

}  // namespace

std::string FormatHeaderExport(const TableGrid& grid, const SgItems& items, const RowSending& how,
                               std::string_view programEntry) {
  // The list first: the comments on empty rows go above the definition,
  // where a line comment cannot swallow a continued line.
  std::string list;
  std::string skipped;
  int messages = 0;
  int emptyRows = 0;
  const int rows = std::min(grid.RowCount(), static_cast<int>(items.size()));
  for (int r = 1; r < rows; ++r) {
    if (RowIsEmpty(grid, r)) {
      ++emptyRows;
      skipped.append("// row " + std::to_string(r) + " is empty: not exported");
      skipped.append(kLineEnd);
      continue;
    }
    // The bytes SendRow puts on the wire for this row, nothing else.
    std::vector<ShortMessage> rowMessages;
    try {
      rowMessages = RowMessages(grid, items, r, how);
    } catch (const ControllerRangeError& e) {
      throw ConvertError("Row " + std::to_string(r) + " cannot be exported: " + e.Reason() +
                         ". No header was written.");
    } catch (const ConvertError& e) {
      throw ConvertError("Row " + std::to_string(r) + " cannot be exported: its number " + e.what() +
                         ". No header was written.");
    }
    if (rowMessages.empty()) continue;
    for (const ShortMessage& m : rowMessages) AppendMessage(list, m);
    messages += static_cast<int>(rowMessages.size());
    // The send type's own text, but every channel offset of a controller is
    // "CC".
    const t_send_type type = items[static_cast<size_t>(r)].send_type;
    const std::string_view kind = type <= st_cc3 ? std::string_view("CC") : kSendTypeTexts[type];
    list.append("/* ");
    list.append(kind);
    const std::string name = CommentText(grid.Cell(col_name, r));
    if (!name.empty()) {
      list.push_back(' ');
      list.append(name);
    }
    list.append(" */ \\");
    list.append(kLineEnd);
  }

  std::string out;
  out.append("// MIDI setup Commands for instrument ");
  out.append(programEntry);
  out.append(kLineEnd);
  if (emptyRows == std::max(rows - 1, 0)) {
    // Nothing but empty rows (the grid of a start without a table), or no
    // rows: one line says so instead of one per row.
    out.append("// the table holds no parameter rows: no commands");
    out.append(kLineEnd);
  } else {
    out.append(skipped);
  }
  out.append("#define CC_CMD_LIST { \\");
  out.append(kLineEnd);
  out.append(list);
  out.append("}");
  out.append(kLineEnd);
  out.append("#define CC_CMD_COUNT ");
  out.append(std::to_string(messages));
  out.append(kLineEnd);
  return out;
}

std::string HeaderFileName(int programIndex) { return "cc_instr_" + std::to_string(programIndex + 1) + ".h"; }

void SaveHeaderExport(const std::string& utf8Path, std::string_view text) {
  platform::WriteFileAtomically(utf8Path, platform::Utf8ToAnsi(text));
}

}  // namespace quillon
