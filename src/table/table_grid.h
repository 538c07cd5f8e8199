#pragma once

#include <array>
#include <string>
#include <vector>

namespace quillon {

// The cells of the parameter table: the master copy of the table. Row 0 is
// the header row; the columns are fixed.
enum TableColumn : int {
  col_send_type = 0,
  col_param_nr = 1,
  col_name = 2,
  col_value = 3,
  col_edit_type = 4,
  col_max = 5,
  col_help = 6,
};

class TableGrid {
 public:
  static constexpr int kColCount = 7;
  static constexpr int kDesignRowCount = 129;
  using Row = std::array<std::string, kColCount>;

  // A grid of `rows` empty rows (at least one).
  explicit TableGrid(int rows = kDesignRowCount);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColCount() const { return kColCount; }

  // Grows with empty rows or cuts rows off the end; a grid keeps one row.
  void SetRowCount(int rows);

  const std::string& Cell(int col, int row) const { return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
  void SetCell(int col, int row, std::string text) {
    rows_[static_cast<size_t>(row)][static_cast<size_t>(col)] = std::move(text);
  }

  const Row& RowCells(int row) const { return rows_[static_cast<size_t>(row)]; }
  Row& RowCells(int row) { return rows_[static_cast<size_t>(row)]; }

  // Direct access for whole-table operations (loading, sorting).
  std::vector<Row>& Rows() { return rows_; }
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

}  // namespace quillon
