#include "tools/header_export.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_io.h"
#include "platform/text_encoding.h"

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

void AppendMessage(std::string& out, int status, int32_t data1, int32_t data2) {
  out.append(std::to_string(status));
  out.append(", ");
  out.append(std::to_string(data1 & 0x7F));
  out.append(", ");
  out.append(std::to_string(data2 & 0x7F));
  out.append(", ");
}

}  // namespace

std::string FormatHeaderExport(const TableGrid& grid, const SgItems& items, int baseChannel,
                               std::string_view programEntry) {
  const int channel = baseChannel & 15;
  const int controlChange = 0xB0 | channel;

  std::string out;
  out.append("// MIDI setup Commands for instrument ");
  out.append(programEntry);
  out.append(kLineEnd);
  out.append("#define CC_CMD_LIST { \\");
  out.append(kLineEnd);

  int messages = 0;
  const int rows = std::min(grid.RowCount(), static_cast<int>(items.size()));
  for (int r = 1; r < rows; ++r) {
    const t_sg_item& item = items[static_cast<size_t>(r)];
    if (item.edit_type == et_ignore) continue;
    std::string_view kind;
    switch (item.send_type) {
      case st_cc:
      case st_cc1:
      case st_cc2:
      case st_cc3:
        AppendMessage(out, 0xB0 | ((channel + item.send_type) & 15), item.param_nr, item.value);
        messages += 1;
        kind = "CC";
        break;
      case st_rpn:
      case st_nrpn: {
        const bool rpn = item.send_type == st_rpn;
        const auto number = static_cast<uint32_t>(item.param_nr);
        AppendMessage(out, controlChange, rpn ? 101 : 99, static_cast<int32_t>(number >> 8));
        AppendMessage(out, controlChange, rpn ? 100 : 98, static_cast<int32_t>(number));
        AppendMessage(out, controlChange, 6, item.value);
        messages += 3;
        kind = rpn ? "RPN" : "NRPN";
        break;
      }
      default:
        continue;
    }
    out.append("/* ");
    out.append(kind);
    const std::string name = CommentText(grid.Cell(col_name, r));
    if (!name.empty()) {
      out.push_back(' ');
      out.append(name);
    }
    out.append(" */ \\");
    out.append(kLineEnd);
  }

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
