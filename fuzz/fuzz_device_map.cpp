// The device-map reader on arbitrary bytes. The CSV reader must give back
// the same records from its own records written with every field quoted;
// the import must either refuse the bytes with a message that names the
// file and a line, or make a table whose every row is one the program can
// send, save and read again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"
#include "table/convert.h"
#include "table/csv_reader.h"
#include "table/device_map.h"
#include "table/table_file.h"

namespace {

using namespace quillon;

bool IsUtf8(std::string_view s) { return platform::ValidUtf8Prefix(s) == s.size(); }

void CheckCsv(std::string_view bytes) {
  std::vector<CsvFields> records;
  try {
    records = ReadCsvRecords(bytes);
  } catch (const CsvError& e) {
    FUZZ_CHECK(e.Line() >= 1);
    FUZZ_CHECK(static_cast<size_t>(e.Line()) <= SplitLines(bytes).size() + 1);
    return;
  }
  FUZZ_CHECK(!records.empty());
  std::string again;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) FUZZ_CHECK(records[i - 1].line < records[i].line);
    for (size_t f = 0; f < records[i].fields.size(); ++f) {
      if (f > 0) again += ',';
      again += '"';
      for (char c : records[i].fields[f]) {
        if (c == '"') again += '"';
        again += c;
      }
      again += '"';
    }
    again += "\r\n";
  }
  std::vector<CsvFields> reread = ReadCsvRecords(again);
  FUZZ_CHECK(reread.size() == records.size());
  for (size_t i = 0; i < records.size(); ++i) FUZZ_CHECK(reread[i].fields == records[i].fields);
}

void CheckRow(const TableGrid& grid, int r) {
  const TableRow& row = grid.RowCells(r);
  for (size_t c = 0; c < TableRow::kCols; ++c) {
    FUZZ_CHECK(IsUtf8(row[c]));
    FUZZ_CHECK(row[c].find_first_of("\r\n") == std::string_view::npos);
  }
  const std::string_view type = row[col_send_type];
  const bool nrpn = type == "NRPN" || type == "NRPN14";
  FUZZ_CHECK(nrpn || type == "CC" || type == "CC14");
  const std::string_view number = row[col_param_nr];
  if (nrpn) {
    FUZZ_CHECK(number.size() == 5 && number[0] == '$');
    const auto v = TryStrToInt(number);
    FUZZ_CHECK(v && (*v & 0x8080) == 0);
  } else {
    const auto v = TryStrToInt(number);
    FUZZ_CHECK(v && *v >= 0 && *v <= (type == "CC14" ? 31 : 127) && std::to_string(*v) == number);
  }
  FUZZ_CHECK(!row[col_name].empty());
  const auto value = TryStrToInt(row[col_value]);
  const auto max = TryStrToInt(row[col_max]);
  FUZZ_CHECK(value && max && *value >= 0 && *value <= *max);
  FUZZ_CHECK(*max <= (type == "CC" ? 127 : 16383));
  if (nrpn) FUZZ_CHECK((type == "NRPN14") == (*max > 127));
  const std::string_view edit = row[col_edit_type];
  FUZZ_CHECK(edit == "Button" || edit == "Numeric" || edit == "Track");
}

void CheckImport(std::string_view bytes) {
  const std::string_view fileName = "map \xC3\xA9.csv";
  DeviceMapImport map;
  try {
    map = ParseDeviceMap(bytes, fileName);
  } catch (const FileError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.starts_with("Cannot import device map \"map \xC3\xA9.csv\": line "));
    FUZZ_CHECK(IsUtf8(message));
    return;
  }
  const TableGrid& grid = map.grid;
  FUZZ_CHECK(grid.RowCount() >= 2);
  FUZZ_CHECK(grid.Cell(col_send_type, 0) == "Send" && grid.Cell(col_help, 0) == "Help");
  for (int r = 1; r < grid.RowCount(); ++r) CheckRow(grid, r);
  // At most two rows per parameter, and every skip counted and placed.
  FUZZ_CHECK(map.RowCount() + map.SkippedCount() <= 2 * map.parameters);
  for (const DeviceMapSkip& s : map.skips) {
    FUZZ_CHECK(s.count >= 1 && !s.lines.empty() && s.lines.size() <= kSkipLinesKept);
    FUZZ_CHECK(s.lines.size() == std::min<size_t>(static_cast<size_t>(s.count), kSkipLinesKept));
  }
  FUZZ_CHECK(IsUtf8(map.Summary()));
  // The table file of the rows gives the same cells back.
  const std::string file = FormatTable(grid);
  const std::vector<std::string_view> lines = SplitLines(file);
  FUZZ_CHECK(lines.size() == static_cast<size_t>(grid.RowCount()));
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::vector<std::string> fields = SplitFields(lines[static_cast<size_t>(r)]);
    fields.resize(TableGrid::kColCount);
    for (int c = 0; c < TableGrid::kColCount; ++c) FUZZ_CHECK(fields[static_cast<size_t>(c)] == grid.Cell(c, r));
  }
  // The proposed file name stays in its folder.
  const std::string name = DeviceTableFileName(map.DeviceName());
  FUZZ_CHECK(name.ends_with(".csv") && name.size() > 4);
  FUZZ_CHECK(name.find_first_of("/\\:*?\"<>|") == std::string::npos);
  FUZZ_CHECK(name[0] != '.' && name[0] != ' ');
  FUZZ_CHECK(IsUtf8(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckCsv(bytes);
  CheckImport(bytes);
  return 0;
}
