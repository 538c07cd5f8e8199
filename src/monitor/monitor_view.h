#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/line_store.h"

class QTextLayout;

namespace quillon {

// A read-only text pane for the monitor's lines. The lines live in a
// LineStore; only those in view are laid out and drawn, wrapped at the
// pane's width. The vertical scroll bar counts lines: its value is the
// first line in view. The view follows the newest line while it shows
// the end.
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

 public slots:
  void clear();
  void copy();
  void selectAll();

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

 private:
  // Line `i` laid out at the pane's width; its height is the layout's.
  std::unique_ptr<QTextLayout> Layout(int i) const;
  // The first line to show so that `line` is the last one in view.
  int FirstLineShowing(int line) const;
  void UpdateScrollBar();
  Position PositionAt(const QPoint& at) const;
  int TextWidth() const;
  int Height(int i) const;


  LineStore store_;
  Position anchor_, cursor_;
  bool selecting_ = false;
  // The heights of lines laid out lately at the current width, by their
  // number counted from the first line the pane ever held.
  mutable std::unordered_map<uint64_t, int> heights_;
  uint64_t removed_ = 0;
};

}  // namespace quillon
