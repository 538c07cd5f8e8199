#include "table/table_grid.h"

#include <algorithm>

namespace quillon {

TableRow::TableRow(std::initializer_list<std::string_view> cells) {
  size_t c = 0;
  for (std::string_view cell : cells) {
    if (c == kCols) break;
    PushCell(c++, cell);
  }
  FinishCells(c);
}

void TableRow::Set(size_t col, std::string_view text) {
  const uint32_t begin = col == 0 ? 0 : ends_[col - 1];
  const uint32_t end = ends_[col];
  text_.replace(begin, end - begin, text);
  const auto delta = static_cast<int64_t>(text.size()) - static_cast<int64_t>(end - begin);
  for (size_t c = col; c < kCols; ++c) ends_[c] = static_cast<uint32_t>(ends_[c] + delta);
}

void TableRow::Clear(size_t reserve) {
  text_.clear();
  if (reserve > text_.capacity()) text_.reserve(reserve);
  ends_.fill(0);
}

void PrintTo(const TableRow& row, std::ostream* os) {
  *os << "{";
  for (size_t c = 0; c < TableRow::kCols; ++c) *os << (c ? ", \"" : "\"") << row[c] << "\"";
  *os << "}";
}

TableGrid::TableGrid(int rows) : rows_(static_cast<size_t>(std::max(rows, 1))) {}

void TableGrid::SetRowCount(int rows) { rows_.resize(static_cast<size_t>(std::max(rows, 1))); }

}  // namespace quillon
