#include "table/table_grid.h"

#include <algorithm>
#include <cstring>

namespace quillon {

TableRow::TableRow(std::initializer_list<std::string_view> cells) {
  size_t c = 0;
  for (std::string_view cell : cells) {
    if (c == kCols) break;
    AppendCell(c++, cell);
  }
}

void TableRow::Set(size_t col, std::string_view text) {
  // Rebuild the buffer with the cells end to end.
  std::string rebuilt;
  size_t length = text.size();
  for (size_t c = 0; c < kCols; ++c) {
    if (c != col) length += ends_[c] - begins_[c];
  }
  rebuilt.reserve(length);
  std::array<uint32_t, kCols> begins{}, ends{};
  for (size_t c = 0; c < kCols; ++c) {
    begins[c] = static_cast<uint32_t>(rebuilt.size());
    rebuilt.append(c == col ? text : (*this)[c]);
    ends[c] = static_cast<uint32_t>(rebuilt.size());
  }
  text_ = std::move(rebuilt);
  begins_ = begins;
  ends_ = ends;
}

void TableRow::SetCells(const std::array<std::string_view, kCols>& cells) {
  size_t size = 0;
  for (std::string_view cell : cells) size += cell.size();
  text_.resize(size);
  uint32_t at = 0;
  for (size_t c = 0; c < kCols; ++c) {
    begins_[c] = at;
    if (!cells[c].empty()) std::memcpy(text_.data() + at, cells[c].data(), cells[c].size());
    at += static_cast<uint32_t>(cells[c].size());
    ends_[c] = at;
  }
}

void TableRow::AssignLine(std::string_view line) {
  text_.assign(line);
  begins_.fill(0);
  ends_.fill(0);
}

bool TableRow::operator==(const TableRow& other) const {
  for (size_t c = 0; c < kCols; ++c) {
    if ((*this)[c] != other[c]) return false;
  }
  return true;
}

void PrintTo(const TableRow& row, std::ostream* os) {
  *os << "{";
  for (size_t c = 0; c < TableRow::kCols; ++c) *os << (c ? ", \"" : "\"") << row[c] << "\"";
  *os << "}";
}

TableGrid::TableGrid(int rows) : rows_(static_cast<size_t>(std::max(rows, 1))) {}

void TableGrid::SetRowCount(int rows) { rows_.resize(static_cast<size_t>(std::max(rows, 1))); }

}  // namespace quillon
