#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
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
//
// A row may instead borrow its buffer: a range of a text block that its
// grid keeps (TableGrid::AppendPackedRow), so that many rows made at once
// cost no allocation each. A copy of a row owns its text; a change to a
// borrowing row first gives it a buffer of its own. A borrowing row is
// moved only within its grid (sorting, inserting, deleting).
class TableRow {
 public:
  static constexpr size_t kCols = 7;

  TableRow() = default;
  TableRow(std::initializer_list<std::string_view> cells);
  TableRow(const TableRow& other);
  TableRow& operator=(const TableRow& other);
  TableRow(TableRow&&) noexcept = default;
  TableRow& operator=(TableRow&&) noexcept = default;

  std::string_view operator[](size_t col) const {
    return std::string_view(Data() + begins_[col], ends_[col] - begins_[col]);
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
    if (borrowed_) Own();
    begins_[col] = static_cast<uint32_t>(text_.size());
    text_.append(text);
    ends_[col] = static_cast<uint32_t>(text_.size());
  }

  // Filling a row in column order: Clear, then PushCell for the first
  // cells; the columns not pushed are empty.
  void Clear(size_t reserve = 0) {
    borrowed_ = nullptr;
    text_.clear();
    if (reserve > text_.capacity()) text_.reserve(reserve);
    begins_.fill(0);
    ends_.fill(0);
  }
  void PushCell(size_t col, std::string_view text) { AppendCell(col, text); }

  void FinishCells(size_t pushed) {
    for (size_t c = pushed; c < kCols; ++c) begins_[c] = ends_[c] = 0;
  }

  // Rows are equal when their cells are.
  bool operator==(const TableRow& other) const;

 private:
  friend class TableGrid;
  const char* Data() const { return borrowed_ ? borrowed_ : text_.data(); }
  // Copies borrowed cells into a buffer of the row's own.
  void Own();
  // Gives the row a buffer of its own with the cells end to end, cell
  // `col` (kCols for none) replaced by `text`.
  void Repack(size_t col, std::string_view text);

  std::string text_;
  const char* borrowed_ = nullptr;  // the block the cells are ranges of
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
  // A copy's rows own their texts; the text blocks are not copied.
  TableGrid(const TableGrid& other) : rows_(other.rows_) {}
  TableGrid& operator=(const TableGrid& other);
  TableGrid(TableGrid&& other) noexcept { *this = std::move(other); }
  TableGrid& operator=(TableGrid&& other) noexcept;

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

  // Direct access for whole-table operations (loading, sorting). Rows
  // that borrow the grid's text blocks must stay in this grid.
  std::vector<Row>& Rows() { return rows_; }
  const std::vector<Row>& Rows() const { return rows_; }

  // Appends a row of these cells, stored end to end in a text block of the
  // grid's: no allocation per row.
  Row& AppendPackedRow(const std::array<std::string_view, Row::kCols>& cells);

 private:
  // Room for `size` bytes in the text blocks.
  char* TextRoom(size_t size);

  std::vector<Row> rows_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockSize_ = 0;  // of the last block
  size_t blockFree_ = 0;  // bytes left at its end
};

}  // namespace quillon
