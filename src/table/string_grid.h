#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "table/table_grid.h"

namespace quillon {

// The grid's cells as a Qt model. Grid row 0 is the fixed header row and is
// shown by the horizontal header; model row i is grid row i + 1. The model
// holds the master copy of the cells (no item object per cell), so tables
// of 100,000 rows stay fast.
class StringGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit StringGridModel(QObject* parent = nullptr);

  const TableGrid& Grid() const { return grid_; }
  // For changes of cells made outside the model; the view learns of them
  // through NotifyCellChanged or a repaint.
  TableGrid& MutableGrid() { return grid_; }
  void NotifyCellChanged(int col, int gridRow);

  // Replaces all cells (a load).
  void ReplaceGrid(TableGrid grid);
  // Changes the rows (insert, delete, sort) as one reset of the view.
  template <typename Change>
  void ChangeRows(Change&& change) {
    beginResetModel();
    change(grid_);
    endResetModel();
  }

  // Cells hold text of any length, but no more than the start of a cell can
  // be visible in its column or in the help label: what is shown (painted,
  // measured, put into labels) is cut to this many bytes of the cell, so that
  // showing a huge cell costs what showing its visible part costs.
  static constexpr size_t kShownBytes = 4096;

  QString CellText(int col, int gridRow) const;
  // The start of the cell's text that can be visible: the whole text of a
  // cell of kShownBytes bytes at most, else its first characters within that
  // many bytes (never half a character).
  QString ShownText(int col, int gridRow) const;
  void SetCellText(int col, int gridRow, const QString& text);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The display role gives ShownText, the edit role the whole CellText.
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  TableGrid grid_;
};

// The parameter table grid `StringGrid1`: 7 columns of fixed widths, rows
// 20 pixels high, a fixed header row, single-cell selection, editing in
// place, only a vertical scroll bar.
class StringGrid : public QTableView {
  Q_OBJECT

 public:
  static constexpr int kColWidths[TableGrid::kColCount] = {51, 43, 213, 156, 70, 35, 70};
  static constexpr int kRowHeight = 20;

  explicit StringGrid(QWidget* parent = nullptr);

  StringGridModel* Model() const { return model_; }

  // Grid coordinates: rows count the header as row 0.
  int RowCount() const { return model_->Grid().RowCount(); }
  int Row() const;  // current row, or 0 when no cell is current
  int Col() const;  // current column, or -1
  void SetRow(int gridRow);
  void SetCol(int col);

  // The rectangle of a cell in the viewport's coordinates, without its
  // grid lines; empty when the cell is not in view.
  QRect CellRect(int col, int gridRow) const;

  // Writes the text of an open in-place editor into its cell and closes
  // the editor; returns the cell's grid row, or 0 when no editor was open.
  // Everything that reads cells calls this first: the controls laid over
  // the grid take no focus, so their use does not close the editor.
  int CommitCellEditor();

 signals:
  // The current cell moved to (col, gridRow).
  void CellSelected(int col, int gridRow);
  // Enter was pressed in the grid, also while a cell was being edited (the
  // typed text is then already in the cell).
  void EnterPressed();
  // The right mouse button went down at a point of the viewport.
  void RightButtonDown(QPoint viewportPos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  StringGridModel* model_;
};

}  // namespace quillon
