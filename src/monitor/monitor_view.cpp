/*
 * Shows stored UTF-8 lines as wrapped text and handles their scrolling, selection, searching and
 * mouse input. A change to the store is followed by UpdateScrollBar, then by setting the scroll
 * value where the view has to move, then by a repaint. Painting, hit testing and CharacterRect
 * walk down from the first line in view and add up line heights, so they have to agree on those
 * heights. The heights are cached under numbers that outlast the removal of old lines, with
 * removed_ as the link between number and index. Positions count UTF-16 units while the store
 * counts bytes, so searching converts in both directions.
 */
#include "monitor/monitor_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "monitor/monitor_view_accessible.h"

namespace quillon {

namespace {

// Space around the text, as a text document's margin.
constexpr int kMargin = 4;
// Line heights kept at most before the cache starts over.
constexpr size_t kMaxCachedHeights = 8192;

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

MonitorView::MonitorView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  // paintEvent draws only text and caret, so the cleared background comes from this fill.
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  // Without this attribute Qt sends the widget no input method events, and inputMethodEvent would
  // not run.
  setAttribute(Qt::WA_InputMethodEnabled);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setRange(0, 0);
  MonitorViewAccessible::Install();
}

MonitorView::~MonitorView() = default;

QString MonitorView::Line(int i) const {
  if (i < 0 || i >= LineCount()) return {};
  const std::string_view l = store_.Line(static_cast<size_t>(i));
  return QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size()));
}

QString MonitorView::Text() const {
  std::string text;
  for (size_t i = 0; i < store_.LineCount(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(store_.Line(i));
  }
  return QString::fromStdString(text);
}

void MonitorView::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // Screen readers hear of the new lines after a while, all at once.
  if (QAccessible::isActive() && isActiveWindow() && !announce_.isActive()) {
    // Taken before the lines are stored, so it is the number of the first new one. While the timer
    // runs, further appends leave it alone, and one announcement covers them all.
    announceFrom_ = removed_ + store_.LineCount();
    // With no announcement so far the delay is 0. If the last one was 100 ms ago, the timer waits
    // the remaining 150 ms.
    const qint64 since = lastAnnounced_.isValid() ? lastAnnounced_.elapsed() : kAnnouncePeriodMs;
    announce_.start(static_cast<int>(std::max<qint64>(0, kAnnouncePeriodMs - since)), this);
  }
  for (const std::string& l : lines) {
    if (l.find('\n') == std::string::npos) {
      store_.Append(l);
      continue;
    }
    // A text with line feeds makes a line of each part.
    std::string_view rest(l);
    // "a\r\nb" gives "a" and "b": the carriage return is dropped only in front of a line feed.
    for (size_t at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n')) {
      std::string_view part = rest.substr(0, at);
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      store_.Append(part);
      rest.remove_prefix(at + 1);
    }
    // The part after the last feed is stored even when empty, so "a\n" makes "a" and an empty
    // line.
    store_.Append(rest);
  }
  // The range has to grow first, or the maximum used below would still be that of the old text.
  UpdateScrollBar();
  // Every append shows the newest line, wherever the user had scrolled to:
  // older lines are read with Pause.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

void MonitorView::ReplaceOldest(size_t n, std::string_view line) {
  n = std::max<size_t>(n, 1);
  // Read before the store changes, because the new range may move the scroll bar's value.
  const bool follow = AtEnd();
  const int value = verticalScrollBar()->value();
  // How far the remaining lines move up. One line takes the place of n, so replacing 3 of 10 lines
  // gives 2; in an empty pane nothing moves and it is 0.
  const size_t gone = std::min(n, store_.LineCount()) - (store_.Empty() ? 0 : 1);
  // Steps of the edit history in the replaced lines go, the others move up.
  history_.OldestReplaced(std::min(n, store_.LineCount()), 1);
  store_.ReplaceOldest(n, line);
  removed_ += gone;
  // Index 0 now has the number of the last replaced line, whose cached height belongs to the old
  // text. The lines after it keep their numbers, so their heights stay valid.
  heights_.erase(removed_);
  // Places in the removed lines move to the start; the rest keep their text.
  for (Position* p : {&anchor_, &cursor_}) {
    if (static_cast<size_t>(p->line) <= gone) {
      *p = {};
    } else {
      p->line -= static_cast<int>(gone);
    }
  }
  UpdateScrollBar();
  verticalScrollBar()->setValue(follow ? verticalScrollBar()->maximum()
                                       : std::max(0, value - static_cast<int>(gone)));
  viewport()->update();
}

void MonitorView::clear() {
  announce_.stop();
  notifiedCaret_ = notifiedAnchor_ = -1;
  // Must come before the store is emptied, since it needs the old count. Numbering goes on from
  // there instead of starting again at 0.
  removed_ += store_.LineCount();
  store_.Clear();
  history_.Clear();
  heights_.clear();
  anchor_ = cursor_ = {};
  UpdateScrollBar();
  viewport()->update();
}

QString MonitorView::SelectedText() const {
  if (!HasSelection()) return {};
  const Position s = SelectionStart(), e = SelectionEnd();
  QStringList parts;
  for (int i = s.line; i <= e.line && i < LineCount(); ++i) {
    const QString l = Line(i);
    const int from = i == s.line ? s.column : 0;
    const int to = i == e.line ? e.column : static_cast<int>(l.size());
    parts << l.mid(from, to - from);
  }
  return parts.join(QLatin1Char('\n'));
}

MonitorView::Position MonitorView::Clamped(Position p) const {
  if (LineCount() == 0) return {};
  p.line = std::clamp(p.line, 0, LineCount() - 1);
  const QString line = Line(p.line);
  p.column = std::clamp(p.column, 0, static_cast<int>(line.size()));
  // A column between the two halves of a surrogate pair moves back to the character's start: in a
  // line holding just one such character, column 1 becomes 0.
  if (p.column > 0 && p.column < line.size() && line[p.column].isLowSurrogate()) --p.column;
  return p;
}

void MonitorView::Select(Position anchor, Position cursor) {
  anchor_ = Clamped(anchor);
  cursor_ = Clamped(cursor);
  RestartCaret();
  viewport()->update();
  NotifyCaret();
}

void MonitorView::copy() {
  // Without a selection the clipboard keeps what it had.
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void MonitorView::selectAll() {
  if (LineCount() == 0) return;
  Select({0, 0}, {LineCount() - 1, static_cast<int>(Line(LineCount() - 1).size())});
}

bool MonitorView::FindNext(const QString& text) {
  if (text.isEmpty() || LineCount() == 0) return false;
  const QByteArray needle = text.toUtf8();
  const std::string_view n(needle.constData(), static_cast<size_t>(needle.size()));
  const Position from = SelectionEnd();
  // The search counts bytes, so the text before the column is encoded to measure it: after "é",
  // column 1 is byte 2.
  const QByteArray before = Line(from.line).left(from.column).toUtf8();
  std::optional<LinePosition> found =
      FindInLines(store_, n, {static_cast<size_t>(from.line), static_cast<size_t>(before.size())});
  // The second search starts at the top of the text, so a sole match that is already selected is
  // found again.
  if (!found) found = FindInLines(store_, n, {});
  if (!found) return false;
  const std::string_view l = store_.Line(found->line);
  const auto columnOf = [&](size_t bytes) {
    return static_cast<int>(QString::fromUtf8(l.data(), static_cast<qsizetype>(bytes)).size());
  };
  const int line = static_cast<int>(found->line);
  Select({line, columnOf(found->column)}, {line, columnOf(found->column + n.size())});
  EnsureVisible(line);
  return true;
}

int MonitorView::FirstLineInView() const { return verticalScrollBar()->value(); }

int MonitorView::LastLineInView() const {
  if (LineCount() == 0) return -1;
  int y = FirstLineInView() == 0 ? kMargin : 0;
  int i = FirstLineInView();
  for (; i < LineCount() - 1; ++i) {
    y += Height(i);
    if (y >= viewport()->height()) break;
  }
  return i;
}

void MonitorView::EnsureVisible(int line) {
  QScrollBar* bar = verticalScrollBar();
  if (line < bar->value()) {
    bar->setValue(line);
    return;
  }
  // Scrolls down no further than needed to show the whole line at the bottom; a line already in
  // view leaves the scroll bar alone.
  const int first = FirstLineShowing(line);
  if (first > bar->value()) bar->setValue(first);
}

bool MonitorView::AtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

int MonitorView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

std::unique_ptr<QTextLayout> MonitorView::Layout(int i) const {
  auto layout = std::make_unique<QTextLayout>(Line(i), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  qreal y = 0;
  const int width = TextWidth();
  for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
    l.setLineWidth(width);
    // Rows have to be stacked by hand. Without this they would all lie at the top, and both the
    // bounding height and the row search in PositionAt would be wrong.
    l.setPosition(QPointF(0, y));
    y += l.height();
  }
  layout->endLayout();
  return layout;
}

int MonitorView::Height(int i) const {
  const uint64_t key = removed_ + static_cast<uint64_t>(i);
  if (const auto it = heights_.find(key); it != heights_.end()) return it->second;
  if (heights_.size() >= kMaxCachedHeights) heights_.clear();
  const int h = std::max(fontMetrics().height(), static_cast<int>(std::ceil(Layout(i)->boundingRect().height())));
  heights_.emplace(key, h);
  return h;
}

int MonitorView::FirstLineShowing(int line) const {
  const int room = viewport()->height() - kMargin;
  int first = line;
  int used = Height(line);
  while (first > 0) {
    const int h = Height(first - 1);
    if (used + h > room) break;
    used += h;
    --first;
  }
  return first;
}

void MonitorView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int last = LineCount() - 1;
  // The maximum is the value that puts the last line at the bottom, not the last line's index, so
  // scrolling ends with a full view.
  bar->setRange(0, last < 0 ? 0 : FirstLineShowing(last));
  bar->setPageStep(std::max(1, viewport()->height() / std::max(1, fontMetrics().height())));
}

void MonitorView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const Position s = SelectionStart(), e = SelectionEnd();
  const int first = FirstLineInView();
  int y = first == 0 ? kMargin : 0;
  for (int i = first; i < LineCount() && y < viewport()->height(); ++i) {
    std::unique_ptr<QTextLayout> layout = Layout(i);
    QList<QTextLayout::FormatRange> selection;
    if (HasSelection() && i >= s.line && i <= e.line) {
      QTextLayout::FormatRange range;
      range.start = i == s.line ? s.column : 0;
      range.length = (i == e.line ? e.column : static_cast<int>(layout->text().size())) - range.start;
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      // Empty lines, and a last line selected up to column 0, have nothing to highlight.
      if (range.length > 0) selection << range;
    }
    layout->draw(&painter, QPointF(kMargin, y), selection);
    if (i == cursor_.line && caretShown_ && hasFocus()) {
      layout->drawCursor(&painter, QPointF(kMargin, y), cursor_.column,
                         std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this)));
    }
    // Has to match the formula in Height, or clicks would land on other lines than those drawn.
    y += std::max(fontMetrics().height(), static_cast<int>(std::ceil(layout->boundingRect().height())));
  }
}

MonitorView::Position MonitorView::PositionAt(const QPoint& at) const {
  if (LineCount() == 0) return {};
  const int first = FirstLineInView();
  const int atY = std::clamp(at.y(), 0, std::max(0, viewport()->height() - 1));
  int y = first == 0 ? kMargin : 0;
  if (atY < y) return {first, 0};
  for (int i = first; i < LineCount(); ++i) {
    const int h = Height(i);
    // The last line also takes points below the text, as its last row does in the loop inside.
    if (atY < y + h || i == LineCount() - 1) {
      std::unique_ptr<QTextLayout> layout = Layout(i);
      const int local = atY - y;
      for (int j = 0; j < layout->lineCount(); ++j) {
        const QTextLine l = layout->lineAt(j);
        if (local < l.y() + l.height() || j == layout->lineCount() - 1) {
          return {i, l.xToCursor(at.x() - kMargin)};
        }
      }
      return {i, 0};
    }
    y += h;
  }
  return {LineCount() - 1, 0};
}

void MonitorView::resizeEvent(QResizeEvent* e) {
  // Read before the heights are dropped and the range is set anew, so a view at the end stays
  // there after rewrapping.
  const bool follow = AtEnd();
  QAbstractScrollArea::resizeEvent(e);
  heights_.clear();
  UpdateScrollBar();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MonitorView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
    const bool follow = AtEnd();
    heights_.clear();
    UpdateScrollBar();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
  }
}

void MonitorView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  const Position p = PositionAt(e->position().toPoint());
  // With Shift held the old anchor stays, and the click extends the selection.
  if (!(e->modifiers() & Qt::ShiftModifier)) anchor_ = p;
  cursor_ = p;
  selecting_ = true;
  RestartCaret();
  viewport()->update();
  NotifyCaret();
}

void MonitorView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint at = e->position().toPoint();
  // Dragging past the top or the bottom scrolls a line at a time.
  if (at.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (at.y() >= viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Found after scrolling, so the selection reaches the line just brought in; PositionAt clamps a
  // point outside to the nearest edge.
  cursor_ = PositionAt(at);
  viewport()->update();
  NotifyCaret();
}

void MonitorView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(e);
    return;
  }
  selecting_ = false;
  e->accept();
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const Position p = PositionAt(e->position().toPoint());
  const QString l = Line(p.line);
  int from = p.column, to = p.column;
  while (from > 0 && IsWordCharacter(l[from - 1])) --from;
  while (to < l.size() && IsWordCharacter(l[to])) ++to;
  // In "note_on 64" a click at column 3 selects columns 0 to 7. With no word character on either
  // side the selection is empty and only the caret moves.
  Select({p.line, from}, {p.line, to});
}

// The scroll value counts lines, not pixels, so the view is redrawn rather than shifted.
void MonitorView::scrollContentsBy(int, int) { viewport()->update(); }

QRect MonitorView::CharacterRect(Position p) const {
  if (LineCount() == 0) return {};
  p = Clamped(p);
  const int first = FirstLineInView();
  if (p.line < first || p.line > LastLineInView()) return {};
  int y = first == 0 ? kMargin : 0;
  for (int i = first; i < p.line; ++i) y += Height(i);
  const std::unique_ptr<QTextLayout> layout = Layout(p.line);
  const QTextLine row = layout->lineForTextPosition(p.column);
  if (!row.isValid()) return QRect(kMargin, y, fontMetrics().averageCharWidth(), fontMetrics().height());
  const qreal x = row.cursorToX(p.column);
  // At the end of the line there is no next position, and the average character width stands in.
  const int next = layout->nextCursorPosition(p.column);
  const qreal width = next > p.column ? row.cursorToX(next) - x : fontMetrics().averageCharWidth();
  return QRect(kMargin + static_cast<int>(x), y + static_cast<int>(row.y()), std::max(1, static_cast<int>(width)),
               static_cast<int>(row.height()));
}


}  // namespace quillon
