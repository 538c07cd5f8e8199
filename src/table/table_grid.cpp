#include "table/table_grid.h"

#include <algorithm>

namespace quillon {

TableGrid::TableGrid(int rows) : rows_(static_cast<size_t>(std::max(rows, 1))) {}

void TableGrid::SetRowCount(int rows) { rows_.resize(static_cast<size_t>(std::max(rows, 1))); }

}  // namespace quillon
