/*
 * Derives one typed record from each grid row, at the same index. RebuildRecords sizes the list
 * and calls ParseRow for each row, which matches the type cells exactly and replaces unreadable
 * numbers with defaults, so a bad cell does not stop the table from loading.
 */
#include "table/param_table.h"

#include <limits>

#include "table/convert.h"

namespace quillon {

// Gives the value as a percentage of max, cut toward zero: 64 of 127 is 6400 / 127, so 50. The
// product is formed in 64 bits because it can exceed 32, and the result is clamped. max must not
// be 0.
int32_t ScaledValue(int32_t value, int32_t max) {
  const int64_t r = static_cast<int64_t>(value) * 100 / max;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

namespace {

// The send type a cell text names exactly (case-sensitive), or st_cc.
t_send_type SendTypeOf(std::string_view t) {
  switch (t.size()) {
    case 3:
      return t == "RPN" ? st_rpn : st_cc;
    case 4:
      if (t == "NRPN") return st_nrpn;
      if (t == "CC14") return st_cc14;
      if (t[0] == 'C' && t[1] == 'C' && t[2] == '+' && t[3] >= '1' && t[3] <= '3') {
        // "CC+2" gives st_cc1 + 1, so the three offset types have to stay consecutive.
        return static_cast<t_send_type>(st_cc1 + (t[3] - '1'));
      }
      return st_cc;
    case 5:
      return t == "RPN14" ? st_rpn14 : st_cc;
    case 6:
      return t == "NRPN14" ? st_nrpn14 : st_cc;
    default:
      return st_cc;
  }
}

// The edit type a cell text names exactly (case-sensitive), or et_none.
t_edit_type EditTypeOf(std::string_view t) {
  switch (t.size()) {
    case 4:
      return t == "Bits" ? et_bits : et_none;
    case 5:
      return t == "Track" ? et_track : et_none;
    case 6:
      return t == "Button" ? et_button : (t == "Ignore" ? et_ignore : et_none);
    case 7:
      return t == "Trigger" ? et_trigger : et_none;
    default:
      return et_none;
  }
}

}  // namespace

// The list must already reach this row, as nothing here resizes it.
void ParseRow(const TableGrid& grid, int row, SgItems& items) {
  t_sg_item& item = items[static_cast<size_t>(row)];
  const TableGrid::Row& cells = grid.RowCells(row);

  // Exact, case-sensitive matches; anything else keeps the first enumerator.
  item.send_type = SendTypeOf(cells[col_send_type]);
  item.edit_type = EditTypeOf(cells[col_edit_type]);

  item.max = StrToIntDef(cells[col_max], 127);
  // This has to come before ScaledValue, which divides by the maximum.
  if (item.max == 0) item.max = 127;
  item.param_nr = StrToIntDef(cells[col_param_nr], 0);
  item.value = StrToIntDef(cells[col_value], 0);
  item.scaled_value = ScaledValue(item.value, item.max);
}

void RebuildRecords(const TableGrid& grid, SgItems& items) {
  items.resize(static_cast<size_t>(grid.RowCount()));
  // The header row gets a record too, which keeps record and grid indexes equal.
  for (int r = 0; r < grid.RowCount(); ++r) ParseRow(grid, r, items);
}

}  // namespace quillon
