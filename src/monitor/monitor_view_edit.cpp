// The monitor view's caret and editing: the keys of a text field, typing,
// cut and paste, undo and redo.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>

#include "monitor/monitor_view.h"

namespace quillon {

namespace {

// Text a key types: printable characters, none typed with Ctrl (Ctrl+Alt is
// AltGr on some systems and types).
bool TypesText(const QKeyEvent* e) {
  const QString text = e->text();
  if (text.isEmpty()) return false;
  const Qt::KeyboardModifiers mods = e->modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo, on every system.
bool IsUndoKey(const QKeyEvent* e) {
  return e->matches(QKeySequence::Undo) || e->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_Z);
}

bool IsRedoKey(const QKeyEvent* e) {
  const QKeyCombination key = e->keyCombination();
  return e->matches(QKeySequence::Redo) || key == QKeyCombination(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) ||
         key == QKeyCombination(Qt::CTRL | Qt::Key_Y);
}

}  // namespace

void MonitorView::InsertText(const QString& text) { ReplaceRange(SelectionStart(), SelectionEnd(), text, false); }

// Typed characters in a row join one step of the history (typing on where
// the last one left the caret, with nothing selected); Return,
// Backspace/Delete, cut and paste are a step each.
void MonitorView::ReplaceRange(Position s, Position e, const QString& text, bool typed) {
  QString inserted = text;
  inserted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  inserted.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (LineCount() == 0 && inserted.isEmpty()) return;
  // The edited lines are stored whole as they are shown, so a column in
  // characters never has to be matched with bytes of the line; the history
  // keeps the lines they replace as they were.
  const QByteArray lines = (Line(s.line).left(s.column) + inserted + Line(e.line).mid(e.column)).toUtf8();
  const int breaks = static_cast<int>(inserted.count(QLatin1Char('\n')));
  const int lastPart = static_cast<int>(inserted.size() - inserted.lastIndexOf(QLatin1Char('\n')) - 1);
  const Position caret{s.line + breaks, breaks == 0 ? s.column + static_cast<int>(inserted.size()) : lastPart};
  LineEdit step;
  step.line = static_cast<size_t>(s.line);
  step.removedLines = LineCount() == 0 ? 0 : static_cast<size_t>(e.line - s.line + 1);
  for (size_t i = 0; i < step.removedLines; ++i) {
    if (i > 0) step.removed.push_back('\n');
    step.removed.append(store_.Line(step.line + i));
  }
  step.inserted.assign(lines.constData(), static_cast<size_t>(lines.size()));
  step.insertedLines = static_cast<size_t>(breaks) + 1;
  const auto relative = [&](Position p) {
    return LinePosition{static_cast<size_t>(p.line - s.line), static_cast<size_t>(p.column)};
  };
  step.anchorBefore = relative(anchor_);
  step.caretBefore = relative(cursor_);
  step.caretAfter = relative(caret);
  step.typed = typed;
  ReplaceLines(step.line, step.removedLines, step.inserted, step.insertedLines, caret, caret);
  history_.Record(std::move(step));
}

void MonitorView::ReplaceLines(size_t first, size_t count, std::string_view text, size_t lines, Position anchor,
                               Position caret) {
  QScrollBar* bar = verticalScrollBar();
  const bool follow = AtEnd();
  const int value = bar->value();
  // Screen readers hear of the edit as the replaced lines' text giving way
  // to the new lines' (both joined by line feeds).
  const bool tell = QAccessible::isActive() && count > 0 && lines > 0;
  const int position = tell ? OffsetOf({static_cast<int>(first), 0}) : 0;
  const QString before = tell ? TextBetween(position, OffsetOf({static_cast<int>(first + count - 1), INT_MAX})) : QString();
  const QString after = tell ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) : QString();
  std::vector<std::string_view> parts;
  parts.reserve(lines);
  for (size_t i = 0; i < lines; ++i) {
    const size_t end = i + 1 < lines ? text.find('\n') : std::string_view::npos;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  store_.ReplaceLines(first, count, parts);
  if (tell) {
    QAccessibleTextUpdateEvent changed(this, position, before, after);
    QAccessible::updateAccessibility(&changed);
  }
  anchor_ = Clamped(anchor);
  cursor_ = Clamped(caret);
  // The lines from the edit on have other numbers or texts now.
  heights_.clear();
  UpdateScrollBar();
  // A view that follows the newest line keeps following it; any other
  // keeps its place and shows the caret.
  if (follow) {
    bar->setValue(bar->maximum());
  } else {
    bar->setValue(value);
    EnsureVisible(cursor_.line);
  }
  RestartCaret();
  viewport()->update();
  NotifyCaret();
}

// A step that does not fit the lines would mean the history lost track of
// them: it is dropped with the rest of the history rather than applied.
void MonitorView::undo() {
  const LineEdit* step = history_.Undo();
  if (step == nullptr) return;
  if (step->line + step->insertedLines > store_.LineCount()) {
    history_.Clear();
    return;
  }
  const int line = static_cast<int>(step->line);
  const auto place = [line](LinePosition p) {
    return Position{line + static_cast<int>(p.line), static_cast<int>(p.column)};
  };
  ReplaceLines(step->line, step->insertedLines, step->removed, step->removedLines, place(step->anchorBefore),
               place(step->caretBefore));
}

void MonitorView::redo() {
  const LineEdit* step = history_.Redo();
  if (step == nullptr) return;
  if (step->line + step->removedLines > store_.LineCount()) {
    history_.Clear();
    return;
  }
  const Position caret{static_cast<int>(step->line + step->caretAfter.line), static_cast<int>(step->caretAfter.column)};
  ReplaceLines(step->line, step->removedLines, step->inserted, step->insertedLines, caret, caret);
}

void MonitorView::cut() {
  if (!HasSelection()) return;
  copy();
  InsertText({});
}

void MonitorView::paste() {
  const QString text = QApplication::clipboard()->text();
  if (!text.isEmpty()) InsertText(text);
}

void MonitorView::MoveCaret(Position to, bool extend) {
  cursor_ = Clamped(to);
  if (!extend) anchor_ = cursor_;
  EnsureVisible(cursor_.line);
  RestartCaret();
  viewport()->update();
  NotifyCaret();
}

MonitorView::Position MonitorView::Step(Position p, int direction, bool words) const {
  const QString line = Line(p.line);
  if (direction < 0 && p.column == 0) {
    return p.line > 0 ? Position{p.line - 1, static_cast<int>(Line(p.line - 1).size())} : p;
  }
  if (direction > 0 && p.column >= line.size()) return p.line + 1 < LineCount() ? Position{p.line + 1, 0} : p;
  // Steps keep characters whole (a pair of UTF-16 units, a base letter
  // with its accents).
  QTextLayout layout(line, font());
  const QTextLayout::CursorMode mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
  p.column = direction < 0 ? layout.previousCursorPosition(p.column, mode) : layout.nextCursorPosition(p.column, mode);
  return p;
}

MonitorView::Position MonitorView::RowStep(Position p, int direction) const {
  const std::unique_ptr<QTextLayout> layout = Layout(p.line);
  const QTextLine row = layout->lineForTextPosition(p.column);
  const qreal x = row.isValid() ? row.cursorToX(p.column) : 0;
  const int next = (row.isValid() ? row.lineNumber() : 0) + direction;
  if (next >= 0 && next < layout->lineCount()) return {p.line, layout->lineAt(next).xToCursor(x)};
  const int line = p.line + direction;
  if (line < 0 || line >= LineCount()) return p;
  const std::unique_ptr<QTextLayout> other = Layout(line);
  if (other->lineCount() == 0) return {line, 0};
  return {line, other->lineAt(direction < 0 ? other->lineCount() - 1 : 0).xToCursor(x)};
}

bool MonitorView::HandleMoveKey(QKeyEvent* e) {
  const bool extend = e->modifiers().testFlag(Qt::ShiftModifier);
  const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
  QScrollBar* bar = verticalScrollBar();
  const int last = std::max(0, LineCount() - 1);
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int direction = e->key() == Qt::Key_Left ? -1 : 1;
      // Without Shift an arrow first drops the selection at its side.
      if (HasSelection() && !extend && !ctrl) {
        MoveCaret(direction < 0 ? SelectionStart() : SelectionEnd(), false);
      } else {
        MoveCaret(Step(cursor_, direction, ctrl), extend);
      }
      return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int direction = e->key() == Qt::Key_Up ? -1 : 1;
      if (ctrl) {
        // Ctrl scrolls by a line and leaves the caret.
        bar->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
      } else {
        MoveCaret(RowStep(cursor_, direction), extend);
      }
      return true;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // A page down moves the view and the caret alike.
      const int step = e->key() == Qt::Key_PageUp ? -bar->pageStep() : bar->pageStep();
      bar->setValue(bar->value() + step);
      MoveCaret({std::clamp(cursor_.line + step, 0, last), cursor_.column}, extend);
      return true;
    }
    case Qt::Key_Home:
      if (ctrl) bar->triggerAction(QAbstractSlider::SliderToMinimum);
      MoveCaret({ctrl ? 0 : cursor_.line, 0}, extend);
      return true;
    case Qt::Key_End:
      if (ctrl) bar->triggerAction(QAbstractSlider::SliderToMaximum);
      MoveCaret({ctrl ? last : cursor_.line, static_cast<int>(Line(ctrl ? last : cursor_.line).size())}, extend);
      return true;
    default:
      return false;
  }
}

bool MonitorView::HandleEditKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      // Deletes the selection, or the character before or after the caret
      // (at a line's start or end: the line break).
      if (HasSelection()) {
        InsertText({});
      } else {
        const Position to =
            Step(cursor_, e->key() == Qt::Key_Backspace ? -1 : 1, e->modifiers().testFlag(Qt::ControlModifier));
        if (to != cursor_) ReplaceRange(std::min(to, cursor_), std::max(to, cursor_), {}, false);
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      InsertText(QStringLiteral("\n"));
      return true;
    default:
      if (!TypesText(e)) return false;
      ReplaceRange(SelectionStart(), SelectionEnd(), e->text(), true);
      return true;
  }
}

void MonitorView::keyPressEvent(QKeyEvent* e) {
  // The monitor window's shortcuts (Copy, Select All, Find...) take their
  // keys before they come here; these serve the view on its own.
  if (e->matches(QKeySequence::Copy)) {
    copy();
  } else if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (e->matches(QKeySequence::Cut)) {
    cut();
  } else if (e->matches(QKeySequence::Paste)) {
    paste();
  } else if (IsUndoKey(e)) {
    undo();
  } else if (IsRedoKey(e)) {
    redo();
  } else if (!HandleMoveKey(e) && !HandleEditKey(e)) {
    QAbstractScrollArea::keyPressEvent(e);
    return;
  }
  e->accept();
}

void MonitorView::inputMethodEvent(QInputMethodEvent* e) {
  if (!e->commitString().isEmpty()) ReplaceRange(SelectionStart(), SelectionEnd(), e->commitString(), true);
  e->accept();
}

void MonitorView::RestartCaret() {
  caretShown_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void MonitorView::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  RestartCaret();
  viewport()->update();
}

void MonitorView::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  blink_.stop();
  viewport()->update();
}

void MonitorView::timerEvent(QTimerEvent* e) {
  if (e->timerId() == announce_.timerId()) {
    AnnounceNewLines();
    return;
  }
  if (e->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(e);
    return;
  }
  caretShown_ = !caretShown_;
  viewport()->update();
}

}  // namespace quillon
