#pragma once

// The undo and redo history of a monitor pane's edits. An edit replaces
// whole lines (the pane stores the lines it edits whole), so a step says:
// from line `line` on, `removedLines` lines were replaced by
// `insertedLines` lines. Lines appended at the end leave every step where it
// is. When the oldest lines are replaced (the cap removes them and puts its
// notice first), a step that touched them goes, and the others move up by
// the lines that went, counted in the text each of them applies to.

#include <cstddef>
#include <string>
#include <vector>

#include "monitor/line_store.h"

namespace quillon {

struct LineEdit {
  size_t line = 0;
  // The lines before and after the edit, each but the last followed by a
  // line feed, and how many (no line and one empty line look alike).
  std::string removed, inserted;
  size_t removedLines = 0, insertedLines = 0;
  // The selection before the edit (its anchor and caret) and the caret
  // after it, their lines counted from `line`, their columns in the
  // caller's units.
  LinePosition anchorBefore, caretBefore, caretAfter;
  // Typed text: typing on where the last typed step left the caret, with
  // nothing selected, joins that step.
  bool typed = false;
};

class EditHistory {
 public:
  // An edit just made; it drops what was undone.
  void Record(LineEdit edit);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  size_t UndoSteps() const { return undo_.size(); }
  size_t RedoSteps() const { return redo_.size(); }

  // The step to undo (the caller puts its removed lines in place of its
  // inserted ones), from now on the first to redo; null when there is none.
  const LineEdit* Undo();
  // The step to redo (its inserted lines in place of its removed ones).
  const LineEdit* Redo();

  // The `count` oldest lines were replaced by `kept` lines.
  void OldestReplaced(size_t count, size_t kept);

  void Clear();

 private:
  // Newest last. The steps to undo count their lines in the text after
  // them, the steps to redo in the text before them.
  std::vector<LineEdit> undo_, redo_;
  // The newest step to undo was recorded last: typing may join it.
  bool open_ = false;
};

}  // namespace quillon
