#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/edit_history.h"
#include "monitor/line_store.h"

class QTextLayout;

namespace quillon {

// A text pane for the monitor's lines, editable as any text field, with
// undo and redo. The lines live in a LineStore; only those in view are laid
// out and drawn, wrapped at the pane's width. The vertical scroll bar counts
// lines: its value is the first line in view. Appending lines always
// scrolls the view to the newest one; lines that come while the user edits
// go to the end, outside the edit history.
class MonitorView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A place in the text: a line and a character (UTF-16) column in it.
  struct Position {
    int line = 0;
    int column = 0;
    auto operator<=>(const Position&) const = default;
  };

  explicit MonitorView(QWidget* parent = nullptr);
  ~MonitorView() override;

  // Appends lines (UTF-8); a line feed inside one starts a new line.
  void AppendLines(const std::vector<std::string>& lines);
  // Replaces the `n` oldest lines (at least one) by `line`.
  void ReplaceOldest(size_t n, std::string_view line);

  int LineCount() const { return static_cast<int>(store_.LineCount()); }
  QString Line(int i) const;
  // All lines, each but the last followed by a line feed.
  QString Text() const;
  const LineStore& store() const { return store_; }

  bool HasSelection() const { return anchor_ != cursor_; }
  QString SelectedText() const;
  // The selection's start and end (ordered).
  Position SelectionStart() const { return std::min(anchor_, cursor_); }
  Position SelectionEnd() const { return std::max(anchor_, cursor_); }
  void Select(Position anchor, Position cursor);
  // Where typing goes: the selection's moving end.
  Position Caret() const { return cursor_; }

  // Replaces the selection by `text`, or inserts it at the caret; CR LF,
  // LF and CR in it break lines. The caret follows the inserted text. One
  // step of the edit history.
  void InsertText(const QString& text);

  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }

  // Selects the next occurrence of `text` after the selection (plain text,
  // ASCII letters without regard to case), from the beginning when there is
  // none after it, and scrolls it into view; false when there is none.
  bool FindNext(const QString& text);
  // Scrolls so that `line` is in view.
  void EnsureVisible(int line);
  // The view shows the last line.
  bool AtEnd() const;
  // The first and the last line in view (the last may be cut off at the
  // bottom); -1 for the last when the pane is empty.
  int FirstLineInView() const;
  int LastLineInView() const;

  // The text as screen readers address it (monitor_view_accessible.cpp):
  // character offsets into all lines joined by line feeds, in UTF-16 units.
  // Each costs the lines it reads, not the pane's.
  int CharacterCount() const;
  int OffsetOf(Position p) const;
  // The place of an offset (clamped to the text; a line's feed is its end).
  Position PositionOf(int offset) const;
  // The text from offset `from` to `to`.
  QString TextBetween(int from, int to) const;
  // Where the character at `p` is drawn, in the viewport's coordinates;
  // null when its line is not in view.
  QRect CharacterRect(Position p) const;
  // The place under a point of the viewport.
  Position PositionAtPoint(const QPoint& at) const { return PositionAt(at); }
  // Replaces the text from `from` to `to` (either order) by `text`: one
  // step of the edit history, the caret after the inserted text.
  void ReplaceText(Position from, Position to, const QString& text);
  // New lines are told to screen readers as inserted text at most this
  // often, and only while the window is active: a flood comes as one
  // insertion of its last kAnnouncedLines lines per period.
  static constexpr int kAnnouncePeriodMs = 250;
  static constexpr int kAnnouncedLines = 20;

 public slots:
  void clear();
  void copy();
  void selectAll();
  void cut();
  void paste();
  void undo();
  void redo();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  // Line `i` laid out at the pane's width; its height is the layout's.
  std::unique_ptr<QTextLayout> Layout(int i) const;
  // The first line to show so that `line` is the last one in view.
  int FirstLineShowing(int line) const;
  void UpdateScrollBar();
  Position PositionAt(const QPoint& at) const;
  int TextWidth() const;
  int Height(int i) const;
  // `p` within the text, never inside a character of two UTF-16 units.
  Position Clamped(Position p) const;
  // Places the caret at `to`; `extend` keeps the selection's other end.
  void MoveCaret(Position to, bool extend);
  // The place a character (or a word) before or after `p`, across lines.
  Position Step(Position p, int direction, bool words) const;
  // The place a row above or below `p` (the rows of a wrapped line count).
  Position RowStep(Position p, int direction) const;
  // Replaces the text from `s` to `e` (in order) by `text`, as an edit
  // `typed` or not (typing joins the step before it); the selection before
  // comes back with an undo.
  void ReplaceRange(Position s, Position e, const QString& text, bool typed);
  // Puts `lines` lines (`text`, joined by line feeds) in place of the
  // `count` lines from `first` on, and the selection at `anchor`..`caret`.
  void ReplaceLines(size_t first, size_t count, std::string_view text, size_t lines, Position anchor,
                    Position caret);
  bool HandleMoveKey(QKeyEvent* e);
  bool HandleEditKey(QKeyEvent* e);
  // Shows the caret and starts its blinking over.
  void RestartCaret();
  // Tells screen readers of a moved caret or a changed selection.
  void NotifyCaret();
  // Tells screen readers of the lines appended since the last time.
  void AnnounceNewLines();

  LineStore store_;
  EditHistory history_;
  Position anchor_, cursor_;
  bool selecting_ = false;
  QBasicTimer blink_;
  bool caretShown_ = true;
  // The heights of lines laid out lately at the current width, by their
  // number counted from the first line the pane ever held.
  mutable std::unordered_map<uint64_t, int> heights_;
  uint64_t removed_ = 0;
  // Lines appended and not yet told to screen readers: the number (counted
  // as heights_ counts) of the first of them, while announce_ runs.
  QBasicTimer announce_;
  uint64_t announceFrom_ = 0;
  QElapsedTimer lastAnnounced_;
  // The caret and selection screen readers last heard of.
  int notifiedCaret_ = -1, notifiedAnchor_ = -1;
};

}  // namespace quillon
