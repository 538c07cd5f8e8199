#pragma once

#include "table/table_grid.h"

namespace quillon {

// The grid-row operations behind the table's context menu. They change only
// the cells; the caller rebuilds the row records afterwards. Row 0 is the
// header row: no operation inserts before it, deletes it or moves it.

// The content of a row added by the insert commands: a Control Change with
// number 0, value 0, edit type Track and maximum 127, name and help empty.
inline const TableGrid::Row kNewRowContent{"CC", "0", "", "0", "Track", "127", ""};

// Adds a row holding `content` at the end of the grid.
void AppendGridRow(TableGrid& grid, const TableGrid::Row& content);

// Inserts a row holding `content` at `index`; the rows from `index` on move
// down by one. `index` may be 1 to RowCount() (RowCount() appends); any
// other index (the header's 0 included) leaves the grid unchanged.
void InsertGridRow(TableGrid& grid, int index, const TableGrid::Row& content);

// Removes the row at `index`; the rows below move up by one. `index` may be
// 1 to RowCount() - 1; any other index (the header's 0 included) leaves the
// grid unchanged.
void DeleteGridRow(TableGrid& grid, int index);

// Reorders rows 1 to the last ascending by their sort text: the cell in
// `keyColumn`, then "@", then the seven cells, each followed by CR LF,
// compared with the locale's case-insensitive comparison. The order is
// textual ("1" < "10" < "2"): a key comes before its longer forms, and rows
// with equal keys follow their cells from column 0 on; rows whose texts
// compare equal keep their order. Rows move whole; the header stays first.
// A key column outside 0 to 6 leaves the grid unchanged.
void SortGridRows(TableGrid& grid, int keyColumn);

}  // namespace quillon
