#include "table/table_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "table/row_commands.h"

namespace quillon {
namespace {

using Cells = std::vector<std::string>;

Cells CellsOf(const TableRow& row) {
  Cells cells;
  for (size_t c = 0; c < TableRow::kCols; ++c) cells.emplace_back(row[c]);
  return cells;
}

// Row i of a packed grid; row 7 is longer than a text block.
Cells PackedCells(int i) {
  const std::string n = std::to_string(i);
  return {"NRPN", "$00" + n, "name " + n, n, "Track", "127", i == 7 ? std::string(100000, 'h') : "help " + n};
}

// A grid of the header and `rows` rows packed into its text blocks (about
// 1,000 rows fill more than one block).
std::unique_ptr<TableGrid> PackedGrid(int rows) {
  auto grid = std::make_unique<TableGrid>(1);
  for (int i = 1; i <= rows; ++i) {
    const Cells c = PackedCells(i);
    grid->AppendPackedRow({c[0], c[1], c[2], c[3], c[4], c[5], c[6]});
  }
  return grid;
}

TEST(TableGrid, PackedRowsReadAndChangeLikeOthers) {
  const int kRows = 3000;
  auto grid = PackedGrid(kRows);
  ASSERT_EQ(grid->RowCount(), kRows + 1);
  for (int i = 1; i <= kRows; ++i) ASSERT_EQ(CellsOf(grid->RowCells(i)), PackedCells(i)) << "row " << i;

  // A changed cell changes alone; a packed row takes cells appended to it.
  grid->SetCell(col_value, 5, "99");
  Cells five = PackedCells(5);
  five[col_value] = "99";
  EXPECT_EQ(CellsOf(grid->RowCells(5)), five);
  grid->RowCells(6).AppendCell(col_help, "new help");
  Cells six = PackedCells(6);
  six[col_help] = "new help";
  EXPECT_EQ(CellsOf(grid->RowCells(6)), six);

  // Sorting moves packed rows within their grid.
  SortGridRows(*grid, col_name);
  std::vector<Cells> sorted;
  for (int i = 1; i <= kRows; ++i) sorted.push_back(CellsOf(grid->RowCells(i)));
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [](const Cells& a, const Cells& b) { return a[col_name] < b[col_name]; }));
}

// Copies of packed rows and grids own their texts, and a moved grid takes
// its blocks along: each outlives the grid it came from.
TEST(TableGrid, CopiesOfPackedRowsOutliveTheirGrid) {
  auto grid = PackedGrid(1200);
  const TableRow rowCopy = grid->RowCells(7);
  TableRow assigned{"x"};
  assigned = grid->RowCells(8);
  const TableGrid gridCopy = *grid;
  TableGrid gridAssigned(3);
  gridAssigned = *grid;
  const TableGrid moved = std::move(*grid);
  grid.reset();

  EXPECT_EQ(CellsOf(rowCopy), PackedCells(7));
  EXPECT_EQ(CellsOf(assigned), PackedCells(8));
  const TableGrid* const grids[] = {&gridCopy, &gridAssigned, &moved};
  for (const TableGrid* g : grids) {
    ASSERT_EQ(g->RowCount(), 1201);
    for (int i = 1; i <= 1200; ++i) ASSERT_EQ(CellsOf(g->RowCells(i)), PackedCells(i)) << "row " << i;
  }
}

}  // namespace
}  // namespace quillon
