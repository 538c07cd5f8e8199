/*
 * Checks the commands that insert, append, delete and sort rows of a table grid in place, with row
 * 0 as a header that has to stay where it is. Each case builds a fresh grid with GridOf, runs one
 * command and compares all rows with a second grid built from the expected ones. Indexes outside
 * the permitted range are expected to change nothing. The sort test depends on the C library's
 * locale outside Windows, so it sets one first and puts "C" back at the end.
 */
#include "table/row_commands.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace quillon {
namespace {

using Rows = std::vector<TableGrid::Row>;

const TableGrid::Row kHeader{"Type", "CC#", "Name", "Value", "Edit", "Max", "Help"};

// A grid of the header and the given rows.
TableGrid GridOf(const Rows& rows) {
  // The grid starts with the header's row alone and the others are pushed behind it, so rows[0]
  // becomes grid row 1.
  TableGrid grid(1);
  grid.RowCells(0) = kHeader;
  for (const auto& row : rows) grid.Rows().push_back(row);
  return grid;
}

// Rows 1, 2, ... told apart by every cell.
Rows Numbered(int count) {
  Rows rows;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    // Type and Edit are the same in every row; the other cells carry the number. Row 3 has 3,
    // "name 3", 13, 23 and "help 3", so a row that moved only in part would show.
    rows.push_back({"CC", n, "name " + n, "1" + n, "Bits", "2" + n, "help " + n});
  }
  return rows;
}

TEST(RowCommands, NewRowContent) {
  const TableGrid::Row expected{"CC", "0", "", "0", "Track", "127", ""};
  EXPECT_EQ(kNewRowContent, expected);
}

TEST(RowCommands, InsertAndAppendPlaceTheRow) {
  const Rows base = Numbered(4);  // grid rows 1 to 4
  const TableGrid::Row& n = kNewRowContent;
  const struct {
    int index;
    Rows expected;  // rows 1 to the last
  } cases[] = {
      {1, {n, base[0], base[1], base[2], base[3]}},
      {3, {base[0], base[1], n, base[2], base[3]}},
      {4, {base[0], base[1], base[2], n, base[3]}},
      {5, {base[0], base[1], base[2], base[3], n}},  // one past the last: an append
      {0, base},                                     // never before the header
      {6, base},
      {-1, base},
  };
  for (const auto& c : cases) {
    // The command changes the grid itself, so each case needs its own.
    TableGrid grid = GridOf(base);
    InsertGridRow(grid, c.index, kNewRowContent);
    EXPECT_EQ(grid.Rows(), GridOf(c.expected).Rows()) << "index " << c.index;
  }

  TableGrid grid = GridOf(base);
  // Has to match an insertion at index 5 in the cases above.
  AppendGridRow(grid, kNewRowContent);
  EXPECT_EQ(grid.Rows(), GridOf({base[0], base[1], base[2], base[3], n}).Rows());
}

TEST(RowCommands, DeleteMovesTheRowsBelowUp) {
  const Rows base = Numbered(4);
  // Indexes are grid rows, so index 2 removes base[1].
  const struct {
    int index;
    Rows expected;
  } cases[] = {
      {4, {base[0], base[1], base[2]}},  // the last row
      {2, {base[0], base[2], base[3]}},  // a middle row
      {1, {base[1], base[2], base[3]}},
      {0, base},  // the header stays
      {5, base},
      {-1, base},
  };
  for (const auto& c : cases) {
    TableGrid grid = GridOf(base);
    DeleteGridRow(grid, c.index);
    EXPECT_EQ(grid.Rows(), GridOf(c.expected).Rows()) << "index " << c.index;
  }
}

TEST(RowCommands, DeletingTheLastParameterRowLeavesTheHeader) {
  TableGrid grid = GridOf(Numbered(1));
  DeleteGridRow(grid, 1);
  ASSERT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.RowCells(0), kHeader);
  // Row 1 no longer exists, and the call must not take the header in its place.
  DeleteGridRow(grid, 1);
  EXPECT_EQ(grid.RowCount(), 1);
}

TEST(RowCommands, SortOrdersByTheKeyTextThenTheCells) {
#ifndef _WIN32
  // On Windows the order is the user locale's (CompareStringW), whatever
  // the C library's locale.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
#endif
  // In the first case the keys 7, 10, 2, 1 sort as text to 1, 10, 2, 7, which is the order 3, 1,
  // 2, 0. With case ignored, "a" ties with "A" and "b" with "B", and the tied rows come out by
  // their number cells. Valid key columns are 0 to 6, so 7 is the first one outside.
  const struct {
    const char* what;
    int key;
    Rows rows;
    std::vector<int> order;  // positions in `rows`, in their sorted order
  } cases[] = {
      {"textual, not numeric; empty cells stay empty",
       1,
       {{"CC", "7", "Seven"}, {"RPN", "10", "", "5", "Track", "", "h"}, {"CC", "2"}, {"NRPN", "1", "One", "", "Bits"}},
       {3, 1, 2, 0}},
      {"equal keys follow column 0",
       1,
       {{"NRPN", "5", "a"}, {"CC", "5", "z"}, {"CC", "4", "m"}},
       {2, 1, 0}},
      {"case is ignored",
       2,
       {{"CC", "1", "B"}, {"CC", "2", "a"}, {"CC", "3", "b"}, {"CC", "4", "A"}},
       {1, 3, 0, 2}},
      {"the key decides before the cells",
       2,
       {{"CC", "1", "Pan"}, {"CC", "9", "Attack"}},
       {1, 0}},
      {"a key column outside the table changes nothing", 7, {{"CC", "2"}, {"CC", "1"}}, {0, 1}},
      {"negative key column", -1, {{"CC", "2"}, {"CC", "1"}}, {0, 1}},
  };
  for (const auto& c : cases) {
    TableGrid grid = GridOf(c.rows);
    SortGridRows(grid, c.key);
    Rows expected;
    for (int i : c.order) expected.push_back(c.rows[static_cast<size_t>(i)]);
    EXPECT_EQ(grid.Rows(), GridOf(expected).Rows()) << c.what;
  }
  // The locale belongs to the whole process; "C" is what a program starts with, so later tests do
  // not inherit the one set here.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace quillon
