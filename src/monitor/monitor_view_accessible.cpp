/*
 * Lets assistive tools read, select and edit the monitor view's text through Qt's accessibility
 * interfaces, and tells them of caret moves and new lines. The accessible object keeps no text: an
 * incoming offset goes through Resolve and PositionOf to become a line and column, and positions
 * go back out through OffsetOf. The MonitorView methods in the second half do that arithmetic over
 * store_, with one line feed counted between lines, so OffsetOf, PositionOf and TextBetween must
 * go on counting alike. Edits go to the view's own editing code and so enter its undo history.
 */
#include "monitor/monitor_view_accessible.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "monitor/monitor_view.h"

namespace quillon {

namespace {

// Null means "not mine" and lets Qt try its other factories. The cast rests on the name test, so
// the string must stay the class's full name, namespace included.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("quillon::MonitorView") && object && object->isWidgetType()) {
    return new MonitorViewAccessible(static_cast<MonitorView*>(object));
  }
  return nullptr;
}

// The piece of `text` of kind `type` (a character, a word, a sentence) in
// which position `at` lies, as [*start, *end); false when `at` is not in
// the text. Words are cut where one begins or ends, so a gap between words
// is a piece of its own. Every step of the finder moves it, so the search
// ends at the text's ends whatever the text holds.
bool Segment(const QString& text, int at, QAccessible::TextBoundaryType type, int* start, int* end) {
  const int n = static_cast<int>(text.size());
  // The end of the text, at == n, lies in no piece; NearOffset handles that offset itself.
  if (at < 0 || at >= n) return false;
  const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::CharBoundary       ? QTextBoundaryFinder::Grapheme
                                                 : type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                                                         : QTextBoundaryFinder::Word;
  QTextBoundaryFinder finder(kind, text);
  // The word finder also stops at places where no word begins or ends, such as inside a run of
  // spaces; those are passed over. In "ab  cd" the pieces are [0, 2), [2, 4) and [4, 6), so at = 3
  // walks back to 2 and on to 4.
  const auto counts = [&] {
    return kind != QTextBoundaryFinder::Word ||
           (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
  };
  int s = at;
  finder.setPosition(at);
  while (s > 0 && !(finder.isAtBoundary() && counts())) s = std::max(0, static_cast<int>(finder.toPreviousBoundary()));
  // A step back that finds nothing returns -1 and leaves the finder without a valid position, so
  // it is set again before the search goes forward.
  finder.setPosition(s);
  int e = s;
  do {
    e = static_cast<int>(finder.toNextBoundary());
    // Past the last boundary the finder gives -1; the piece then runs to the end of the text.
    if (e < 0 || e >= n) {
      e = n;
      break;
    }
  } while (!counts());
  *start = s;
  *end = e;
  return true;
}

}  // namespace

MonitorViewAccessible::MonitorViewAccessible(MonitorView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void MonitorViewAccessible::Install() {
  // A static local is initialised once, so repeated calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

MonitorView* MonitorViewAccessible::view() const { return static_cast<MonitorView*>(widget()); }

// Each base class sits at its own address within the object. The result is a void pointer, so it
// must be cast to the interface asked for first; a bare `this` would point at the wrong part.
void* MonitorViewAccessible::interface_cast(QAccessible::InterfaceType t) {
  if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(t);
}

QAccessible::State MonitorViewAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.editable = true;
  s.multiLine = true;
  s.selectableText = true;
  return s;
}

QString MonitorViewAccessible::text(QAccessible::Text t) const {
  // The value of a text is its text: asked for through the text interface
  // a piece at a time, never as a whole here.
  if (t == QAccessible::Value) return {};
  return QAccessibleWidget::text(t);
}

// The scroll bar counts as a child only while it is visible. child() and indexOfChild() ask here
// too, so the three agree on whether index 0 exists.
int MonitorViewAccessible::childCount() const { return view()->verticalScrollBar()->isVisible() ? 1 : 0; }

QAccessibleInterface* MonitorViewAccessible::child(int index) const {
  if (index != 0 || childCount() == 0) return nullptr;
  return QAccessible::queryAccessibleInterface(view()->verticalScrollBar());
}

int MonitorViewAccessible::indexOfChild(const QAccessibleInterface* c) const {
  return c && childCount() > 0 && c->object() == view()->verticalScrollBar() ? 0 : -1;
}

// The two special values are tested before the clamp, which would turn them into 0. Other values
// are forced into the text: in one of 500 characters, -5 becomes 0 and 900 becomes 500.
int MonitorViewAccessible::Resolve(int offset) const {
  if (offset == -1) return characterCount();
  if (offset == -2) return cursorPosition();
  return std::clamp(offset, 0, characterCount());
}

void MonitorViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !view()->HasSelection()) return;
  *startOffset = view()->OffsetOf(view()->SelectionStart());
  *endOffset = view()->OffsetOf(view()->SelectionEnd());
}

int MonitorViewAccessible::selectionCount() const { return view()->HasSelection() ? 1 : 0; }

// The view has a single selection, so adding one replaces the one there is.
void MonitorViewAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void MonitorViewAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex != 0) return;
  // An empty selection at the caret drops the selected range and leaves the caret where it is.
  view()->Select(view()->Caret(), view()->Caret());
}

void MonitorViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  view()->Select(view()->PositionOf(Resolve(startOffset)), view()->PositionOf(Resolve(endOffset)));
}

int MonitorViewAccessible::cursorPosition() const { return view()->OffsetOf(view()->Caret()); }

void MonitorViewAccessible::setCursorPosition(int position) {
  const MonitorView::Position p = view()->PositionOf(Resolve(position));
  view()->Select(p, p);
  view()->EnsureVisible(p.line);
}

QString MonitorViewAccessible::text(int startOffset, int endOffset) const {
  return view()->TextBetween(Resolve(startOffset), Resolve(endOffset));
}

int MonitorViewAccessible::characterCount() const { return view()->CharacterCount(); }

// The range includes the feed, so neighbouring lines' ranges meet. With the lines "ab" and "cde",
// offset 1 gives "ab\n" as [0, 3) for `where` 0 and "cde" as [3, 6) for 1; the last line has no
// feed to add.
QString MonitorViewAccessible::LineFrom(int offset, int where, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = -1;
  const MonitorView* v = view();
  if (v->LineCount() == 0) return {};
  const int line = v->PositionOf(Resolve(offset)).line + where;
  if (line < 0 || line >= v->LineCount()) return {};
  const QString text = v->Line(line) + (line + 1 < v->LineCount() ? QStringLiteral("\n") : QString());
  *startOffset = v->OffsetOf({line, 0});
  *endOffset = *startOffset + static_cast<int>(text.size());
  return text;
}

QString MonitorViewAccessible::NearOffset(int offset, int where, QAccessible::TextBoundaryType type,
                                          int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = -1;
  const MonitorView* v = view();
  if (v->LineCount() == 0) return {};
  offset = Resolve(offset);
  const int line = v->PositionOf(offset).line;
  // One line to either side keeps the search short however long the text is. A sentence that
  // reaches beyond these lines is cut at their edge.
  const int first = std::max(0, line - 1), last = std::min(v->LineCount() - 1, line + 1);
  const int from = v->OffsetOf({first, 0});
  const int to = v->OffsetOf({last, static_cast<int>(v->Line(last).size())});
  const QString piece = v->TextBetween(from, to);
  const int at = offset - from, n = static_cast<int>(piece.size());
  int s = -1, e = -1;
  bool found = false;
  if (where == 0) {
    found = Segment(piece, at, type, &s, &e);
  } else if (where < 0) {
    // At the end of the text the piece before is the last one.
    if (!Segment(piece, at, type, &s, &e)) s = n;
    // The piece before is the one that holds the character just ahead of s. In "ab cd", offset 4
    // lies in the word [3, 5), so the search at 2 returns the gap [2, 3).
    found = s > 0 && Segment(piece, s - 1, type, &s, &e);
  } else {
    // The piece after starts where this one ends; e == n means nothing follows.
    found = Segment(piece, at, type, &s, &e) && e < n && Segment(piece, e, type, &s, &e);
  }
  if (!found) return {};
  *startOffset = s + from;
  *endOffset = e + from;
  return piece.mid(s, e - s);
}

QString MonitorViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const {
  switch (boundaryType) {
    // A line here is a stored line, not a row of a wrapped one, so lines and paragraphs are the
    // same thing.
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
      return LineFrom(offset, -1, startOffset, endOffset);
    // Without boundaries the whole text is one piece, with nothing before or after it;
    // textAtOffset returns all of it.
    case QAccessible::NoBoundary:
      *startOffset = *endOffset = -1;
      return {};
    default:
      return NearOffset(offset, -1, boundaryType, startOffset, endOffset);
  }
}

QString MonitorViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
  switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
      return LineFrom(offset, 1, startOffset, endOffset);
    case QAccessible::NoBoundary:
      *startOffset = *endOffset = -1;
      return {};
    default:
      return NearOffset(offset, 1, boundaryType, startOffset, endOffset);
  }
}

QString MonitorViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
  switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
      return LineFrom(offset, 0, startOffset, endOffset);
    case QAccessible::NoBoundary:
      *startOffset = 0;
      *endOffset = characterCount();
      return text(0, *endOffset);
    default:
      return NearOffset(offset, 0, boundaryType, startOffset, endOffset);
  }
}

QRect MonitorViewAccessible::characterRect(int offset) const {
  const QRect r = view()->CharacterRect(view()->PositionOf(Resolve(offset)));
  // An empty rectangle is returned as it is, since mapping it would give it a place on the screen.
  if (r.isNull()) return {};
  return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int MonitorViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint at = view()->viewport()->mapFromGlobal(point);
  if (!view()->viewport()->rect().contains(at) || view()->LineCount() == 0) return -1;
  return view()->OffsetOf(view()->PositionAtPoint(at));
}

void MonitorViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
  // The start is scrolled to last, so that it is the end in view if both do not fit.
  view()->EnsureVisible(view()->PositionOf(Resolve(endIndex)).line);
  view()->EnsureVisible(view()->PositionOf(Resolve(startIndex)).line);
}

QString MonitorViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  // Plain text: no attributes, over the whole text.
  (void)offset;
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

void MonitorViewAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void MonitorViewAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

// Deleting and inserting come here as well, with an empty text or an empty range. Through Resolve,
// an insert at -1 appends to the text.
void MonitorViewAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  view()->ReplaceText(view()->PositionOf(Resolve(startOffset)), view()->PositionOf(Resolve(endOffset)), text);
}

// ---- The view's side: offsets over the line store ----

int MonitorView::CharacterCount() const {
  // The store counts in 64 bits but Qt's offsets are int, so the count stops at INT_MAX instead of
  // wrapping to a negative number.
  return static_cast<int>(std::min<uint64_t>(store_.CharCount(), INT_MAX));
}

int MonitorView::OffsetOf(Position p) const {
  if (LineCount() == 0) return 0;
  // Clamping comes first so that a column past the line's end cannot count into the next line;
  // ReplaceLines passes INT_MAX to get the end of a line.
  p = Clamped(p);
  return static_cast<int>(std::min<uint64_t>(store_.LineStartChar(static_cast<size_t>(p.line)) + p.column, INT_MAX));
}

MonitorView::Position MonitorView::PositionOf(int offset) const {
  if (LineCount() == 0) return {};
  const uint64_t at = static_cast<uint64_t>(std::clamp(offset, 0, CharacterCount()));
  const size_t line = store_.LineAtChar(at);
  const uint64_t column = at - store_.LineStartChar(line);
  return Clamped({static_cast<int>(line), static_cast<int>(std::min<uint64_t>(column, INT_MAX))});
}

QString MonitorView::TextBetween(int from, int to) const {
  from = std::clamp(from, 0, CharacterCount());
  to = std::clamp(to, 0, CharacterCount());
  if (to <= from) return {};
  const Position s = PositionOf(from);
  QString text;
  int at = from;
  for (int i = s.line; i < LineCount() && at < to; ++i) {
    const QString line = Line(i) + (i + 1 < LineCount() ? QStringLiteral("\n") : QString());
    // Only the first line is entered part way. For 1 to 5 in "ab", "cde" the skip is 1, which
    // gives "b\n" and moves `at` to 3; the next line then adds its first 5 - 3 characters, "cd".
    const int skip = i == s.line ? from - OffsetOf({i, 0}) : 0;
    const QString part = line.mid(skip, to - at);
    text += part;
    at += static_cast<int>(part.size());
  }
  return text;
}

void MonitorView::ReplaceText(Position from, Position to, const QString& text) {
  from = Clamped(from);
  to = Clamped(to);
  // The ends may come in either order, but ReplaceRange needs the earlier one first.
  ReplaceRange(std::min(from, to), std::max(from, to), text, false);
}

void MonitorView::NotifyCaret() {
  if (!QAccessible::isActive()) return;
  const int caret = OffsetOf(cursor_), anchor = OffsetOf(anchor_);
  // Callers report after every move or edit, even one that left both ends in place; such a repeat
  // is not sent on.
  if (caret == notifiedCaret_ && anchor == notifiedAnchor_) return;
  if (anchor != notifiedAnchor_ || anchor != caret) {
    // The range always runs from low to high, so the caret offset set next is what tells at which
    // end the caret stands.
    QAccessibleTextSelectionEvent selection(this, std::min(anchor, caret), std::max(anchor, caret));
    selection.setCursorPosition(caret);
    QAccessible::updateAccessibility(&selection);
  }
  QAccessibleTextCursorEvent moved(this, caret);
  QAccessible::updateAccessibility(&moved);
  notifiedCaret_ = caret;
  notifiedAnchor_ = anchor;
}

void MonitorView::AnnounceNewLines() {
  // Runs from timerEvent; stopping the timer makes it fire once for a batch of lines.
  announce_.stop();
  const uint64_t from = announceFrom_;
  if (!QAccessible::isActive() || !isActiveWindow()) return;
  // announceFrom_ and `end` are running line numbers that still count the removed_ lines no longer
  // in the store.
  const uint64_t end = removed_ + store_.LineCount();
  if (from >= end) return;
  // The last lines of a flood only; older ones are read on demand.
  const uint64_t lastFew = end > static_cast<uint64_t>(kAnnouncedLines) ? end - kAnnouncedLines : 0;
  // Subtracting removed_ turns a running number into an index in the store. With removed_ 100 and
  // 50 lines stored, a start of 148 gives index 48 if kAnnouncedLines allows two lines; a start of
  // 90 is already gone and is raised to 100 at least.
  const int first = static_cast<int>(std::max({from, removed_, lastFew}) - removed_);
  QString text = first > 0 ? QStringLiteral("\n") : QString();
  for (int i = first; i < LineCount(); ++i) {
    if (i > first) text += QLatin1Char('\n');
    text += Line(i);
  }
  // The inserted text opens with the feed that ends the line before, so it starts one character
  // ahead of line `first`. If "cde" was added after "ab", the text is "\ncde" at 3 - 1 = 2.
  const int position = first > 0 ? OffsetOf({first, 0}) - 1 : 0;
  lastAnnounced_.start();
  QAccessibleTextInsertEvent inserted(this, position, text);
  QAccessible::updateAccessibility(&inserted);
}

}  // namespace quillon
