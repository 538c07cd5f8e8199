// Cell conversions and row parsing: TryStrToInt / StrToIntDef / StrToInt
// against a plain reading of their rules, and ParseRow / RebuildRecords on a
// grid cut from the input (LF between rows, tab between cells).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "table/convert.h"
#include "table/param_table.h"
#include "table/table_grid.h"

namespace {

using namespace quillon;

// Checks the table's number conversions and row parsing against a second, simpler implementation
// of the same rules. The whole input is first converted as one text; then it is cut into rows and
// cells, each cell is converted too, and the resulting grid is parsed into records. The record
// checks read the cells again through the reference conversion, so a fault shared by the parser
// and the program's own conversions still shows. A last step changes one row and parses it alone,
// which needs the records already rebuilt to the grid's size.
int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  // A letter is no digit in base 10: 'a' gives 10, which is not below the base, so the result is
  // -1.
  return d < base ? d : -1;
}

// Blanks, a sign, a hexadecimal prefix or none, digits and nothing else.
std::optional<int32_t> ReferenceStrToInt(std::string_view s) {
  // Only leading blanks are skipped; a trailing one fails the digit check below.
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  // The index moves past either sign, but only '-' makes the number negative.
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (s.substr(i, 1) == "$" || s.substr(i, 1) == "x" || s.substr(i, 1) == "X") {
    base = 16;
    i += 1;
  } else if (s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  }
  std::string_view digits = s.substr(std::min(i, s.size()));
  // A sign or prefix with nothing after it, such as "-" or "$", is no number.
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (DigitValue(c, base) < 0) return std::nullopt;
  }
  // Leading zeros do not count towards the length limit. For "000" the search finds nothing, the
  // minimum removes all three, and the value stays 0.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // Ten decimal or eight hexadecimal digits at most, so the sum below cannot overflow 64 bits.
  if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(c, base));
  // Hexadecimal digits are a 32-bit pattern, not a magnitude: "$FFFFFFFF" is -1, and "-$FFFFFFFF"
  // wraps round to 1.
  if (base == 16) {
    const uint32_t bits = static_cast<uint32_t>(v);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not. The
  // sign is applied in 64 bits, where that magnitude fits.
  if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
}

void CheckConversions(std::string_view text, int32_t def) {
  const std::optional<int32_t> v = TryStrToInt(text);
  FUZZ_CHECK(v == ReferenceStrToInt(text));
  FUZZ_CHECK(StrToIntDef(text, def) == v.value_or(def));
  try {
    const int32_t got = StrToInt(text);
    FUZZ_CHECK(v.has_value() && got == *v);
  } catch (const ConvertError& e) {
    FUZZ_CHECK(!v.has_value());
    // The message names the text (up to a zero byte, where what() ends).
    FUZZ_CHECK(std::string_view(e.what()).find(text.substr(0, text.find('\0'))) != std::string_view::npos);
  }
}

// A text that is not in the list gives 0, the same as the first entry.
template <size_t N>
size_t IndexOf(const std::array<std::string_view, N>& texts, std::string_view t) {
  const auto it = std::find(texts.begin(), texts.end(), t);
  return it == texts.end() ? 0 : static_cast<size_t>(it - texts.begin());
}

void CheckItem(const TableGrid& grid, int r, const t_sg_item& item) {
  FUZZ_CHECK(item.send_type == IndexOf(kSendTypeTexts, grid.Cell(col_send_type, r)));
  FUZZ_CHECK(item.edit_type == IndexOf(kEditTypeTexts, grid.Cell(col_edit_type, r)));
  int32_t max = ReferenceStrToInt(grid.Cell(col_max, r)).value_or(127);
  // The maximum is the divisor below, so a cell that reads as 0 counts as 127, like one that
  // cannot be read.
  if (max == 0) max = 127;
  FUZZ_CHECK(item.max == max);
  FUZZ_CHECK(item.param_nr == ReferenceStrToInt(grid.Cell(col_param_nr, r)).value_or(0));
  FUZZ_CHECK(item.value == ReferenceStrToInt(grid.Cell(col_value, r)).value_or(0));
  // Multiplied in 64 bits and then clamped: value 64 of 127 gives 50, while 2147483647 with a
  // maximum of 1 stops at 2147483647.
  const int64_t scaled = std::clamp<int64_t>(int64_t{item.value} * 100 / max, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
  FUZZ_CHECK(item.scaled_value == scaled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int32_t def = size >= 4 ? static_cast<int32_t>(uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 |
                                                       uint32_t{data[2]} << 8 | data[3])
                                : -1;
  CheckConversions(bytes, def);

  // The grid: rows end at LF, cells at a tab; cells past the seventh are
  // dropped.
  std::vector<TableRow> rows;
  size_t start = 0;
  // With <= an empty input still makes one row, and an LF at the very end adds an empty last row.
  // The grid therefore has at least one row, which the remainder by the row count further down
  // relies on.
  while (start <= size) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = size;
    const std::string_view line = bytes.substr(start, end - start);
    TableRow& row = rows.emplace_back();
    size_t c = 0, p = 0;
    while (c < TableRow::kCols) {
      size_t tab = line.find('\t', p);
      const std::string_view cell = line.substr(p, tab == std::string_view::npos ? line.size() - p : tab - p);
      CheckConversions(cell, def);
      row.Set(c++, cell);
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    start = end + 1;
  }
  TableGrid grid(1);
  grid.Rows() = std::move(rows);

  // Records that exist keep their row kind; the others start as sgr_none.
  SgItems items(size == 0 ? 0 : data[0] % 8);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].row_type = static_cast<t_sgr>(i % (sgr_header + 1));
    items[i].value = -1;
  }
  const SgItems before = items;
  RebuildRecords(grid, items);
  FUZZ_CHECK(items.size() == static_cast<size_t>(grid.RowCount()));
  for (int r = 0; r < grid.RowCount(); ++r) {
    const size_t i = static_cast<size_t>(r);
    FUZZ_CHECK(items[i].row_type == (i < before.size() ? before[i].row_type : sgr_none));
    CheckItem(grid, r, items[i]);
  }

  // Parsing one row again after its number cells changed.
  const int r = size == 0 ? 0 : data[size - 1] % grid.RowCount();
  // Copied first, because the maximum cell is itself overwritten. The parameter number comes from
  // row 0, not from row r: with "127" and "7" the row then has value 127, maximum 7 and scaled
  // value 1814.
  const std::string max(grid.Cell(col_max, r)), param(grid.Cell(col_param_nr, 0));
  grid.SetCell(col_value, r, max);
  grid.SetCell(col_max, r, param);
  ParseRow(grid, r, items);
  CheckItem(grid, r, items[static_cast<size_t>(r)]);
  return 0;
}
