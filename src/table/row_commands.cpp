#include "table/row_commands.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_compare.h"

namespace quillon {

void AppendGridRow(TableGrid& grid, const TableGrid::Row& content) { grid.Rows().push_back(content); }

void InsertGridRow(TableGrid& grid, int index, const TableGrid::Row& content) {
  if (index < 1 || index > grid.RowCount()) return;
  auto& rows = grid.Rows();
  rows.insert(rows.begin() + index, content);
}

void DeleteGridRow(TableGrid& grid, int index) {
  if (index < 1 || index >= grid.RowCount()) return;
  auto& rows = grid.Rows();
  rows.erase(rows.begin() + index);
}

namespace {

std::string SortText(const TableGrid::Row& row, size_t keyColumn) {
  size_t size = row[keyColumn].size() + 1;
  for (size_t c = 0; c < TableGrid::Row::kCols; ++c) size += row[c].size() + 2;
  std::string text;
  text.reserve(size);
  text.append(row[keyColumn]);
  text.push_back('@');
  for (size_t c = 0; c < TableGrid::Row::kCols; ++c) {
    text.append(row[c]);
    text.append("\r\n");
  }
  return text;
}

}  // namespace

void SortGridRows(TableGrid& grid, int keyColumn) {
  if (keyColumn < 0 || keyColumn >= TableGrid::kColCount) return;
  auto& rows = grid.Rows();
  if (rows.size() < 3) return;

  // The texts are formed once; the sort then moves only indices, and the
  // rows are moved into their places in one pass at the end.
  const size_t count = rows.size() - 1;
  const auto key = static_cast<size_t>(keyColumn);
  std::vector<std::string> texts;
  std::vector<size_t> keyLengths;
  texts.reserve(count);
  keyLengths.reserve(count);
  for (size_t i = 1; i < rows.size(); ++i) {
    texts.push_back(SortText(rows[i], key));
    keyLengths.push_back(rows[i][key].size());
  }

  // The keys are compared on their own first, so that a key comes before
  // its longer forms ("1" before "10") whatever rank the locale gives "@"
  // (the C locale ranks it after the digits); equal keys then compare by
  // the whole text, that is by the cells from column 0 on.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&texts, &keyLengths](size_t a, size_t b) {
    const std::string_view keyA(texts[a].data(), keyLengths[a]);
    const std::string_view keyB(texts[b].data(), keyLengths[b]);
    if (keyA != keyB) {  // keys of the same bytes compare equal
      const int byKey = platform::CompareTextLocale(keyA, keyB);
      if (byKey != 0) return byKey < 0;
    }
    return platform::CompareTextLocale(texts[a], texts[b]) < 0;
  });

  std::vector<TableGrid::Row> sorted;
  sorted.reserve(rows.size());
  sorted.push_back(std::move(rows[0]));
  for (size_t i : order) sorted.push_back(std::move(rows[i + 1]));
  rows = std::move(sorted);
}

}  // namespace quillon
