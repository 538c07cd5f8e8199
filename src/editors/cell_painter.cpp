/*
 * Paints a grid's body cells and its header row. For each cell, paint draws the default look, asks
 * the source's callbacks for the record, the active row and the current column, and lets
 * ChooseCellLook decide what goes over it. Grid rows count the header as row 0, so model row 0 is
 * grid row 1. StyleHeader puts a GridHeader in place of the grid's own header and carries the
 * settings over. Cells and header both place and clip their text through DrawCellText.
 */
#include "editors/cell_painter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cstdint>
#include <vector>

#include "table/string_grid.h"

namespace quillon {

namespace {

QPalette::ColorGroup GroupOf(const QStyleOption& option) {
  // Disabled is tested first, so a disabled cell in an active window still gets the disabled
  // colours.
  if (!(option.state & QStyle::State_Enabled)) return QPalette::Disabled;
  return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// Draws `text` with its top at (left + 2, top + dy), cut off at the cell's
// edges.
void DrawCellText(QPainter* painter, const QRect& cell, int dy, const QString& text, const QFont& font,
                  const QColor& colour) {
  if (text.isEmpty()) return;
  painter->save();
  // Intersecting narrows the clip already set on the painter instead of replacing it; the restore
  // below lifts it again, so the value bar is not held to it.
  painter->setClipRect(cell, Qt::IntersectClip);
  painter->setFont(font);
  painter->setPen(colour);
  // drawText takes the baseline, not the top, so the ascent is added: a cell top of 100, dy 2 and
  // an ascent of 11 put the baseline at 113.
  painter->drawText(QPoint(cell.left() + 2, cell.top() + dy + painter->fontMetrics().ascent()), text);
  painter->restore();
}

// The font is a copy, so the caller's stays as it was. Passing false also takes the bold off a
// grid font that has it.
QFont WithWeight(QFont font, bool bold) {
  font.setBold(bold);
  return font;
}

// The right edge (exclusive) of the value bar that starts at `left` and is
// `width` wide at 101 %: left + width * scaled / 101 in 32-bit signed
// arithmetic (the product wraps, the division truncates toward zero).
int32_t ValueBarRight(int32_t left, int32_t width, int32_t scaled) {
  // The product is formed in 64 bits, where it cannot overflow, and cut to its low 32 bits. With
  // left 1, width 98 and scaled 50, 4900 / 101 gives 48 and the right edge is 49; scaled 101 gives
  // the full width.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(width) * scaled));
  return static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(product / 101));
}

}  // namespace

CellPainterSource GridSource(const SgItems& items, const int& activeRow, const StringGrid& grid) {
  return {
      [&items](int gridRow) -> const t_sg_item* {
        if (gridRow < 0 || static_cast<size_t>(gridRow) >= items.size()) return nullptr;
        return &items[static_cast<size_t>(gridRow)];
      },
      [&activeRow] { return activeRow; },
      [&grid] { return grid.Col(); },
  };
}

CellLook ChooseCellLook(int col, int gridRow, const t_sg_item* record, int activeRow, int currentCol) {
  // Must stay first: the rules below dereference the record.
  if (gridRow < 1 || record == nullptr) return CellLook::Default;
  // Tested before Ignore, so a header-kind row keeps its header look even if its edit type is
  // et_ignore.
  if (record->row_type == sgr_header) return col <= col_name ? CellLook::Header : CellLook::Default;
  if (record->edit_type == et_ignore) return CellLook::Ignore;
  // While the name column is current, a name cell skips this rule and falls through to Default, so
  // no bar is drawn.
  if (col == col_name && currentCol != col_name) {
    return ShownEditType(*record) == et_track ? CellLook::ValueBar : CellLook::Default;
  }
  if (col == col_value && gridRow != activeRow) return CellLook::BoldValue;
  return CellLook::Default;
}

CellPainter::CellPainter(CellPainterSource source, QObject* parent)
    : QStyledItemDelegate(parent), source_(std::move(source)) {}

void CellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect cell = option.rect;
  const QString text = index.data(Qt::DisplayRole).toString();
  const QPalette::ColorGroup group = GroupOf(option);
  const bool selected = option.state & QStyle::State_Selected;
  // The window colour of a grid is the palette's Base (Window is the colour
  // of dialog faces), its text colour is Text.
  const QColor window = option.palette.color(group, QPalette::Base);
  const QColor background = selected ? option.palette.color(group, QPalette::Highlight) : window;
  const QColor foreground = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

  painter->save();

  // The default look.
  painter->fillRect(cell, background);
  DrawCellText(painter, cell, 2, text, option.font, foreground);

  const int gridRow = index.row() + 1;
  // Calling an empty std::function throws, so each callback is tested first. Without a record
  // callback every cell keeps the default look; an active row of 0 matches no body row.
  const t_sg_item* record = source_.record ? source_.record(gridRow) : nullptr;
  const int activeRow = source_.active_row ? source_.active_row() : 0;
  const int currentCol = source_.current_col ? source_.current_col() : -1;

  switch (ChooseCellLook(index.column(), gridRow, record, activeRow, currentCol)) {
    case CellLook::Header:
    case CellLook::BoldValue:
      painter->fillRect(cell, background);
      DrawCellText(painter, cell, 2, text, WithWeight(option.font, true), QColor(kHeaderText));
      break;
    case CellLook::Ignore:
      painter->fillRect(cell, background);
      DrawCellText(painter, cell, 1, text, WithWeight(option.font, false), QColor(kIgnoreText));
      break;
    case CellLook::ValueBar: {
      // Filled with the window colour even when the cell is selected, which wipes out the
      // highlight; the text below therefore uses Text, not HighlightedText.
      painter->fillRect(cell, window);
      // Leaves one pixel free at the sides and three above and below: a cell of 100 by 20 gives an
      // area of 98 by 14.
      const QRect area = cell.adjusted(1, 3, -1, -3);
      // The record cannot be null here, since ChooseCellLook answers ValueBar only for a row that
      // has one.
      const int32_t right = ValueBarRight(area.left(), area.width(), record->scaled_value);
      // Not cut off at the cell: a value above the maximum runs past it.
      if (right > area.left()) {
        // The right edge is exclusive, so the difference is the bar's width. A zero or negative
        // width is kept out by the test above.
        painter->fillRect(QRect(area.left(), area.top(), right - area.left(), area.height()), QColor(kValueBar));
      }
      DrawCellText(painter, cell, 2, text, option.font, option.palette.color(group, QPalette::Text));
      break;
    }
    case CellLook::Default:
      break;
  }

  painter->restore();

  // Drawn last, after the restore, so that none of the fills above can cover the frame.
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    // Copies only the common part of the option, such as state and palette; the rectangle and
    // background are set for this cell below.
    focus.QStyleOption::operator=(option);
    focus.rect = cell;
    focus.backgroundColor = background;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  // A section holds its cell and the one-pixel grid line at the right and
  // bottom.
  const QRect cell(rect.left(), rect.top(), rect.width() - 1, rect.height() - 1);
  QStyleOption lineOption;
  lineOption.initFrom(this);
  const QWidget* grid = parentWidget() ? parentWidget() : this;
  // The style hint returns the colour packed in an int, hence the cast to QRgb.
  const QColor line =
      QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &lineOption, grid)));

  painter->save();
  // The whole section takes the line colour and the cell is filled over it, so a section of 60 by
  // 20 shows 59 by 19 in the header colour and the strip left over is the grid line. Swapping the
  // two fills would hide the cell.
  painter->fillRect(rect, line);
  painter->fillRect(cell, palette().color(QPalette::Midlight));
  const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                               : QString();
  DrawCellText(painter, cell, 2, text, WithWeight(font(), true), QColor(CellPainter::kHeaderText));
  painter->restore();
}

void StyleHeader(StringGrid* grid) {
  QHeaderView* old = grid->horizontalHeader();
  if (qobject_cast<GridHeader*>(old)) return;

  auto* header = new GridHeader(grid);
  header->setObjectName(old->objectName());
  header->setFont(old->font());
  header->setMinimumSectionSize(old->minimumSectionSize());
  header->setDefaultSectionSize(old->defaultSectionSize());
  header->setMinimumHeight(old->minimumHeight());
  header->setMaximumHeight(old->maximumHeight());
  header->setDefaultAlignment(old->defaultAlignment());
  header->setSectionsMovable(old->sectionsMovable());
  header->setSectionsClickable(old->sectionsClickable());
  header->setHighlightSections(old->highlightSections());
  header->setStretchLastSection(old->stretchLastSection());
  // isHidden rather than isVisible: in a grid not yet shown the header is not visible either, and
  // would end up hidden for good. This, the sizes and the modes must be read before the swap
  // deletes the old header.
  const bool hidden = old->isHidden();
  std::vector<int> sizes;
  std::vector<QHeaderView::ResizeMode> modes;
  for (int i = 0; i < old->count(); ++i) {
    sizes.push_back(old->sectionSize(i));
    modes.push_back(old->sectionResizeMode(i));
  }

  grid->setHorizontalHeader(header);  // deletes the old header

  // Gives every section the first one's mode; the loop then restores each section's own. Sections
  // beyond the old count keep the first mode.
  if (!modes.empty()) header->setSectionResizeMode(modes.front());
  // Bounded by both counts, as the new header may not have as many sections as were saved.
  for (int i = 0; i < header->count() && static_cast<size_t>(i) < sizes.size(); ++i) {
    header->setSectionResizeMode(i, modes[static_cast<size_t>(i)]);
    header->resizeSection(i, sizes[static_cast<size_t>(i)]);
  }
  header->setVisible(!hidden);
}

}  // namespace quillon
