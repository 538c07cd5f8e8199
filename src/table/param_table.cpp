#include "table/param_table.h"

#include <limits>

#include "table/convert.h"

namespace quillon {

int32_t ScaledValue(int32_t value, int32_t max) {
  const int64_t r = static_cast<int64_t>(value) * 100 / max;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

void ParseRow(const TableGrid& grid, int row, SgItems& items) {
  t_sg_item& item = items[static_cast<size_t>(row)];
  const TableGrid::Row& cells = grid.RowCells(row);

  // Exact, case-sensitive matches; anything else keeps the first enumerator.
  item.send_type = st_cc;
  for (size_t k = 1; k < kSendTypeTexts.size(); ++k) {
    if (cells[col_send_type] == kSendTypeTexts[k]) item.send_type = static_cast<t_send_type>(k);
  }
  item.edit_type = et_none;
  for (size_t k = 1; k < kEditTypeTexts.size(); ++k) {
    if (cells[col_edit_type] == kEditTypeTexts[k]) item.edit_type = static_cast<t_edit_type>(k);
  }

  item.max = StrToIntDef(cells[col_max], 127);
  if (item.max == 0) item.max = 127;
  item.param_nr = StrToIntDef(cells[col_param_nr], 0);
  item.value = StrToIntDef(cells[col_value], 0);
  item.scaled_value = ScaledValue(item.value, item.max);
}

void RebuildRecords(const TableGrid& grid, SgItems& items) {
  items.resize(static_cast<size_t>(grid.RowCount()));
  for (int r = 0; r < grid.RowCount(); ++r) ParseRow(grid, r, items);
}

}  // namespace quillon
