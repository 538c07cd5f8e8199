#include "table/table_grid.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillon {

TableRow::TableRow(const TableRow& other)
    : text_(other.borrowed_ ? std::string() : other.text_), begins_(other.begins_), ends_(other.ends_) {
  if (other.borrowed_) {
    borrowed_ = other.borrowed_;
    Own();
  }
}

TableRow& TableRow::operator=(const TableRow& other) {
  if (this != &other) *this = TableRow(other);
  return *this;
}

TableRow::TableRow(std::initializer_list<std::string_view> cells) {
  size_t c = 0;
  for (std::string_view cell : cells) {
    if (c == kCols) break;
    AppendCell(c++, cell);
  }
}

void TableRow::Set(size_t col, std::string_view text) { Repack(col, text); }

void TableRow::Own() { Repack(kCols, {}); }

void TableRow::Repack(size_t col, std::string_view text) {
  // A new buffer with the cells end to end; the old one (or the borrowed
  // block) is read until it is made.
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
  borrowed_ = nullptr;
  begins_ = begins;
  ends_ = ends;
}

void TableRow::AssignLine(std::string_view line) {
  borrowed_ = nullptr;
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

TableGrid& TableGrid::operator=(const TableGrid& other) {
  if (this != &other) {
    // The copies own their texts: this grid's blocks are no longer used.
    rows_ = other.rows_;
    blocks_.clear();
    blockSize_ = blockFree_ = 0;
  }
  return *this;
}

TableGrid& TableGrid::operator=(TableGrid&& other) noexcept {
  if (this != &other) {
    // The blocks move with the rows that borrow them.
    rows_ = std::move(other.rows_);
    blocks_ = std::move(other.blocks_);
    blockSize_ = std::exchange(other.blockSize_, 0);
    blockFree_ = std::exchange(other.blockFree_, 0);
  }
  return *this;
}

char* TableGrid::TextRoom(size_t size) {
  // Blocks below the size the allocator maps on its own, so that they come
  // from (and go back to) the heap like the rows' own buffers.
  constexpr size_t kBlockBytes = 64 * 1024;
  if (size > blockFree_) {
    const size_t bytes = std::max(size, kBlockBytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    blockFree_ = bytes;
    blockSize_ = bytes;
  }
  char* room = blocks_.back().get() + (blockSize_ - blockFree_);
  blockFree_ -= size;
  return room;
}

TableRow& TableGrid::AppendPackedRow(const std::array<std::string_view, Row::kCols>& cells) {
  size_t size = 0;
  for (std::string_view cell : cells) size += cell.size();
  char* const text = TextRoom(size);
  Row& row = rows_.emplace_back();
  uint32_t at = 0;
  for (size_t c = 0; c < Row::kCols; ++c) {
    row.begins_[c] = at;
    if (!cells[c].empty()) std::memcpy(text + at, cells[c].data(), cells[c].size());
    at += static_cast<uint32_t>(cells[c].size());
    row.ends_[c] = at;
  }
  row.borrowed_ = text;
  return row;
}

}  // namespace quillon
