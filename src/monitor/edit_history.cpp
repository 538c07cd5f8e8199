#include "monitor/edit_history.h"

#include <utility>

namespace quillon {

namespace {

// Carries the replacement of the first `count` lines by `kept` lines into
// `steps`, from the step nearest the current text to the farthest, each
// counting its lines in the text it applies to: `now` lines of it are in
// that text, `then` lines will be once it is applied. A step wholly after
// the replaced lines moves up; one that touched them goes, and what it did
// joins the replaced lines for the steps beyond it (they count their lines
// in a text that still has it). Answers whether the nearest step went.
bool Rebase(std::vector<LineEdit>& steps, size_t count, size_t kept, size_t LineEdit::* now,
            size_t LineEdit::* then) {
  std::vector<bool> gone(steps.size(), false);
  for (size_t i = steps.size(); i-- > 0;) {
    LineEdit& step = steps[i];
    if (step.line >= count) {
      step.line = step.line - count + kept;
      continue;
    }
    gone[i] = true;
    const size_t end = step.line + step.*now;
    if (end > count) {
      // Some of its lines were kept: they follow the replaced ones.
      kept += end - count;
      count = step.line + step.*then;
    } else {
      count = count - step.*now + step.*then;
    }
  }
  const bool nearestGone = !steps.empty() && gone.back();
  size_t to = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (gone[i]) continue;
    if (to != i) steps[to] = std::move(steps[i]);
    ++to;
  }
  steps.resize(to);
  return nearestGone;
}

}  // namespace

void EditHistory::Record(LineEdit edit) {
  redo_.clear();
  if (open_ && edit.typed && !undo_.empty()) {
    LineEdit& last = undo_.back();
    if (last.typed && last.line == edit.line && last.caretAfter == edit.caretBefore &&
        edit.anchorBefore == edit.caretBefore && last.insertedLines == edit.removedLines &&
        last.inserted == edit.removed) {
      last.inserted = std::move(edit.inserted);
      last.insertedLines = edit.insertedLines;
      last.caretAfter = edit.caretAfter;
      return;
    }
  }
  undo_.push_back(std::move(edit));
  open_ = true;
}

const LineEdit* EditHistory::Undo() {
  open_ = false;
  if (undo_.empty()) return nullptr;
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  return &redo_.back();
}

const LineEdit* EditHistory::Redo() {
  open_ = false;
  if (redo_.empty()) return nullptr;
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  return &undo_.back();
}

void EditHistory::OldestReplaced(size_t count, size_t kept) {
  if (Rebase(undo_, count, kept, &LineEdit::insertedLines, &LineEdit::removedLines)) open_ = false;
  Rebase(redo_, count, kept, &LineEdit::removedLines, &LineEdit::insertedLines);
}

void EditHistory::Clear() {
  undo_.clear();
  redo_.clear();
  undo_.shrink_to_fit();
  redo_.shrink_to_fit();
  open_ = false;
}

}  // namespace quillon
