#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The columns of the parameter table.
enum TableColumn : int {
  col_send_type = 0,
  col_param_nr = 1,
  col_name = 2,
  col_value = 3,
  col_edit_type = 4,
  col_max = 5,
  col_help = 6,
};

// One grid row: seven cell texts (UTF-8) kept in one buffer, so that a row
// costs one allocation. A row read from a file keeps the file's line as its
// buffer, each cell a range of it, so that a 100,000-row table loads about
// as fast as its lines can be read.
class TableRow {
 public:
  static constexpr size_t kCols = 7;

  TableRow() = default;
  TableRow(std::initializer_list<std::string_view> cells);

  std::string_view operator[](size_t col) const {
    return std::string_view(text_.data() + begins_[col], ends_[col] - begins_[col]);
  }
  static constexpr size_t size() { return kCols; }

  // Replaces one cell.
  void Set(size_t col, std::string_view text);

  // Filling a row from a line: the line becomes the buffer, then each cell
  // is either a range of it or a text of its own appended to the buffer.
  // Cells not set are empty.
  void AssignLine(std::string_view line);
  void SetRange(size_t col, size_t begin, size_t end) {
    begins_[col] = static_cast<uint32_t>(begin);
    ends_[col] = static_cast<uint32_t>(end);
  }
  void AppendCell(size_t col, std::string_view text) {
    begins_[col] = static_cast<uint32_t>(text_.size());
    text_.append(text);
    ends_[col] = static_cast<uint32_t>(text_.size());
  }

  // Filling a row in column order: Clear, then PushCell for the first
  // cells; the columns not pushed are empty.
  void Clear(size_t reserve = 0) {
    text_.clear();
    if (reserve > text_.capacity()) text_.reserve(reserve);
    begins_.fill(0);
    ends_.fill(0);
  }
  void PushCell(size_t col, std::string_view text) { AppendCell(col, text); }

  // Fills the row with these cells, in one buffer of their exact size.
  void SetCells(const std::array<std::string_view, kCols>& cells);
  void FinishCells(size_t pushed) {
    for (size_t c = pushed; c < kCols; ++c) begins_[c] = ends_[c] = 0;
  }

  // Rows are equal when their cells are.
  bool operator==(const TableRow& other) const;

 private:
  std::string text_;
  std::array<uint32_t, kCols> begins_{};
  std::array<uint32_t, kCols> ends_{};
};

// For readable test failures.
void PrintTo(const TableRow& row, std::ostream* os);

// The cells of the parameter table: the master copy of the table. Row 0 is
// the header row; the columns are fixed.
class TableGrid {
 public:
  static constexpr int kColCount = 7;
  static constexpr int kDesignRowCount = 129;
  using Row = TableRow;

  // A grid of `rows` empty rows (at least one).
  explicit TableGrid(int rows = kDesignRowCount);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColCount() const { return kColCount; }

  // Grows with empty rows or cuts rows off the end; a grid keeps one row.
  void SetRowCount(int rows);

  std::string_view Cell(int col, int row) const { return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
  void SetCell(int col, int row, std::string_view text) {
    rows_[static_cast<size_t>(row)].Set(static_cast<size_t>(col), text);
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
