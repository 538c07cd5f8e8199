#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <functional>

#include "table/param_table.h"

namespace quillon {

class StringGrid;

// What cell painting reads at the time of painting. The painter keeps no
// state of its own, so a change of a record, of the active row or of the
// current column shows at the next repaint of the affected cells.
struct CellPainterSource {
  // The record of a grid row, or nullptr when the row has none (the records
  // may trail the grid's rows for a moment; such rows keep the default look).
  std::function<const t_sg_item*(int gridRow)> record;
  // The grid row whose editors are shown.
  std::function<int()> active_row;
  // The grid's current column, -1 when no cell is current.
  std::function<int()> current_col;
};

// A source over records, an active-row index and a grid owned elsewhere; all
// three must outlive the painter. Rows outside `items` have no record.
CellPainterSource GridSource(const SgItems& items, const int& activeRow, const StringGrid& grid);

// How a body cell is painted over its default look.
enum class CellLook {
  Default,    // the default look stays
  Header,     // bold black text like the header row, opaque
  Ignore,     // grey text one pixel higher, opaque
  ValueBar,   // the light grey value bar behind the name
  BoldValue,  // bold black value text, opaque
};

// The look of the cell in `col` of grid row `gridRow` (1 or more; row 0 is
// the horizontal header), by the first rule that matches: columns 0 to 2 of
// a header-kind row are Header and its other columns Default; every cell of
// an Ignore row is Ignore; the name of a Track row (or of a 14-bit Bits
// row, which is edited as Track) is ValueBar while the
// current column is not the name column, other names Default; the value of
// any row but the active one is BoldValue; everything else Default. A row
// without a record is Default.
CellLook ChooseCellLook(int col, int gridRow, const t_sg_item* record, int activeRow, int currentCol);

// Paints the cells of a StringGrid: first the default look (the window
// colour, or the selection colours in the current cell, and the text at
// left + 2, top + 2 in the grid's font), then the look ChooseCellLook
// names. "Opaque" text first fills the cell with its background, which
// erases the default text. Text is cut off at the cell's edges; the value
// bar is not, so a value above the maximum draws a bar past the cell.
class CellPainter : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr QRgb kHeaderText = qRgb(0, 0, 0);
  static constexpr QRgb kIgnoreText = qRgb(128, 128, 128);
  static constexpr QRgb kValueBar = qRgb(224, 224, 224);

  explicit CellPainter(CellPainterSource source, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CellPainterSource source_;
};

// The horizontal header of a StringGrid painted as the table's header row:
// each cell flat in the header colour (the palette's Midlight, the light
// 3-D colour) with its grid line, the text bold and black at left + 2,
// top + 2, cut off at the cell's edges.
class GridHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit GridHeader(QWidget* parent = nullptr);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// Replaces the grid's horizontal header with a GridHeader that keeps the
// old header's sizes, font and options. Does nothing when the header is a
// GridHeader already.
void StyleHeader(StringGrid* grid);

}  // namespace quillon
