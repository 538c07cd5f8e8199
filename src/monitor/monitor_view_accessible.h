#pragma once

// The monitor view as screen readers see it: editable, multi-line text
// (role EditableText) whose characters, lines, caret and selection are read
// from the pane's line store, never from a copy of the whole text.

#include <QAccessibleWidget>

namespace quillon {

class MonitorView;

class MonitorViewAccessible : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
 public:
  explicit MonitorViewAccessible(MonitorView* view);

  // Makes Qt's accessibility give every MonitorView this interface (once).
  static void Install();

  void* interface_cast(QAccessible::InterfaceType t) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  // Only the vertical scroll bar: the viewport is the text itself.
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // QAccessibleEditableTextInterface
  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

 private:
  MonitorView* view() const;
  // -1 stands for the end of the text, -2 for the caret.
  int Resolve(int offset) const;
  // The line `where` lines from the one at `offset` (-1 before, 0 at, 1
  // after), with its feed; empty and -1, -1 when there is none.
  QString LineFrom(int offset, int where, int* startOffset, int* endOffset) const;
  // Characters, words and sentences: looked for in the line at `offset`
  // and its neighbours.
  QString NearOffset(int offset, int where, QAccessible::TextBoundaryType type, int* startOffset,
                     int* endOffset) const;
};

}  // namespace quillon
