/*
 * Shows a table grid in a Qt table view and turns user input into cell changes and signals. The
 * model owns the cells; its row i is grid row i + 1, and the header view draws grid row 0. Typed
 * text goes from the in-place editor through setData into the grid, and a change signal then
 * repaints the cell. Whole-table changes go through a model reset, after which the view sets its
 * column widths again. The view's own methods and signals use grid rows, so every crossing to a
 * model index adds or subtracts 1.
 */
#include "table/string_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace quillon {

StringGridModel::StringGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void StringGridModel::ReplaceGrid(TableGrid grid) {
  beginResetModel();
  grid_ = std::move(grid);
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, TableGrid::kColCount - 1);
}

QString StringGridModel::CellText(int col, int gridRow) const {
  const std::string_view cell = grid_.Cell(col, gridRow);
  return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QString StringGridModel::ShownText(int col, int gridRow) const {
  std::string_view cell = grid_.Cell(col, gridRow);
  // Reading cell[kShownBytes] stays in bounds because the cell is longer than that. If a
  // three-byte character fills bytes 4095 to 4097, byte 4096 is a continuation byte, so the cut
  // moves back to 4095 and drops the whole character.
  if (cell.size() > kShownBytes) {
    // Back to the first byte of the character the cut would split.
    size_t end = kShownBytes;
    while (end > 0 && (static_cast<unsigned char>(cell[end]) & 0xC0) == 0x80) --end;
    cell = cell.substr(0, end);
  }
  return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

// Stores the text as given; only setData replaces line breaks.
void StringGridModel::SetCellText(int col, int gridRow, const QString& text) {
  grid_.SetCell(col, gridRow, text.toStdString());
  if (gridRow == 0) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else {
    const QModelIndex i = index(gridRow - 1, col);
    emit dataChanged(i, i);
  }
}

void StringGridModel::NotifyCellChanged(int col, int gridRow) {
  if (gridRow == 0) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else {
    const QModelIndex i = index(gridRow - 1, col);
    emit dataChanged(i, i);
  }
}

// The table is flat, so a valid parent has no children. A grid of 10 rows gives 9 model rows.
int StringGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.RowCount() - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TableGrid::kColCount;
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return ShownText(index.column(), index.row() + 1);
  // The editor needs the whole cell: its text is written back on commit, so a shortened one would
  // lose the rest.
  if (role == Qt::EditRole) return CellText(index.column(), index.row() + 1);
  return {};
}

bool StringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // A cell holds one line: line breaks pasted into the editor become blanks.
  QString text = value.toString();
  // The pair goes first so that it becomes one blank; handled singly, CR and LF would leave two.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  SetCellText(index.column(), index.row() + 1, text);
  return true;
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= TableGrid::kColCount) {
    return {};
  }
  return ShownText(section, 0);
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), model_(new StringGridModel(this)) {
  // Must precede the set-up below: the header has no sections to resize, and selectionModel()
  // nothing to connect to, until a model is set.
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(true);
  setFocusPolicy(Qt::ClickFocus);  // Tab moves between cells, not into the grid
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);

  // A section includes the one-pixel grid line at its right or bottom edge,
  // so each section is one pixel larger than the cell it holds.
  QHeaderView* v = verticalHeader();
  v->hide();
  v->setSectionResizeMode(QHeaderView::Fixed);
  v->setMinimumSectionSize(1);
  v->setDefaultSectionSize(kRowHeight + 1);

  QHeaderView* h = horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Fixed);
  h->setSectionsMovable(false);
  h->setSectionsClickable(false);
  h->setHighlightSections(false);
  // resizeSection keeps sizes at or above this minimum, so it is lowered before the widths are
  // set; the narrowest column needs 36 pixels.
  h->setMinimumSectionSize(1);
  h->setDefaultSectionSize(70 + 1);
  h->setFixedHeight(kRowHeight + 1);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont headerFont = h->font();
  headerFont.setBold(true);
  h->setFont(headerFont);
  for (int c = 0; c < TableGrid::kColCount; ++c) h->resizeSection(c, kColWidths[c] + 1);

  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) emit CellSelected(current.column(), current.row() + 1);
          });
  // A reset (a load) replaces the selection model's state; keep following it.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // A reset can put the sections back to the default size. The header connected to the model in
    // setModel, before this slot, so it has handled the reset by now.
    for (int c = 0; c < TableGrid::kColCount; ++c) horizontalHeader()->resizeSection(c, kColWidths[c] + 1);
  });
}

// 0 can mean "none" because the header row is never a model row; Col() needs -1, as 0 is a real
// column.
int StringGrid::Row() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() + 1 : 0;
}

int StringGrid::Col() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.column() : -1;
}

// Keeps the current column, or takes column 0 if no cell is current. An index outside 1 to
// RowCount() - 1 changes nothing.
void StringGrid::SetRow(int gridRow) {
  if (gridRow < 1 || gridRow >= RowCount()) return;
  const int col = Col() < 0 ? 0 : Col();
  setCurrentIndex(model_->index(gridRow - 1, col));
}

// Grid row 0 gives an invalid index and so an empty rectangle. A partly visible cell gives its
// full rectangle, not clipped to the viewport.
QRect StringGrid::CellRect(int col, int gridRow) const {
  const QModelIndex i = model_->index(gridRow - 1, col);
  if (!i.isValid()) return {};
  // The view's rectangle of a cell leaves out the grid lines already.
  const QRect r = visualRect(i);
  if (!r.isValid() || !viewport()->rect().intersects(r)) return {};
  return r;
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
  // Tab moves between the cells; Ctrl+Tab (with Shift: backwards) leaves
  // the grid for the next control of the window.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
    // Names the QWidget version because the item view's override, with Tab navigation on, would
    // move to another cell instead. Backwards may arrive as Backtab or as Tab with Shift; both
    // give false here.
    QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) emit EnterPressed();
  QTableView::keyPressEvent(event);
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  // The right button is the table's context menu, not a selection.
  if (event->button() == Qt::RightButton) {
    emit RightButtonDown(event->position().toPoint());
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void StringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The base class runs first, so listeners of EnterPressed find the editing state ended and
  // CommitCellEditor() returns 0 for them.
  QTableView::closeEditor(editor, hint);
  // An editor closed by Enter: its text is in the cell now.
  if (hint == QAbstractItemDelegate::SubmitModelCache) emit EnterPressed();
}

int StringGrid::CommitCellEditor() {
  if (state() != QAbstractItemView::EditingState) return 0;
  const QModelIndex index = currentIndex();
  QWidget* editor = indexWidget(index);
  if (editor == nullptr) return 0;
  // Commit comes before close, which discards the editor with its text. NoHint keeps closeEditor
  // from emitting EnterPressed.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  return index.row() + 1;
}

// Without a current row it takes grid row 1; in a grid of only the header that row does not exist,
// so nothing changes.
void StringGrid::SetCol(int col) {
  if (col < 0 || col >= TableGrid::kColCount) return;
  const int row = Row() < 1 ? 1 : Row();
  if (row >= RowCount()) return;
  setCurrentIndex(model_->index(row - 1, col));
}

}  // namespace quillon
