#include "monitor/edit_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
  return text;
}

std::vector<std::string_view> Parts(std::string_view text, size_t lines) {
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < lines; ++i) {
    const size_t end = i + 1 < lines ? text.find('\n') : std::string_view::npos;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return parts;
}

std::vector<std::string> Lines(const LineStore& store) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < store.LineCount(); ++i) lines.emplace_back(store.Line(i));
  return lines;
}

// Edits, appends, the cap's removals, undo and redo at random. Every line
// ever made is unlike all others, so the lines a step put in (or took out,
// for a redo) can be looked for in a plain list: a step can be undone
// while all its lines are still there, one after another, and its undo
// puts back what it replaced right there. The history must offer the same
// steps and the store must end up as the list.
TEST(EditHistory, UndoAndRedoFindTheirLinesThroughAppendsAndTheCap) {
  std::mt19937 random(3);
  LineStore store;
  EditHistory history;
  std::vector<std::string> list;
  struct Step {
    std::vector<std::string> removed, inserted;
  };
  std::vector<Step> undo, redo;
  int made = 0;
  const auto fresh = [&] { return "L" + std::to_string(made++); };
  const auto add = [&](const std::string& line) {
    store.Append(line);
    list.push_back(line);
  };
  for (int i = 0; i < 40; ++i) add(fresh());
  // Where `lines` stand in the list, one after another.
  const auto find = [&](const std::vector<std::string>& lines) -> std::optional<size_t> {
    const auto at = std::find(list.begin(), list.end(), lines.front());
    if (at == list.end() || static_cast<size_t>(list.end() - at) < lines.size() ||
        !std::equal(lines.begin(), lines.end(), at)) {
      return std::nullopt;
    }
    return static_cast<size_t>(at - list.begin());
  };
  const auto splice = [&](size_t at, size_t count, const std::vector<std::string>& lines) {
    list.erase(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at + count));
    list.insert(list.begin() + static_cast<long>(at), lines.begin(), lines.end());
  };
  int undone = 0, redone = 0, dropped = 0;
  for (int round = 0; round < 5000; ++round) {
    const unsigned op = random() % 10;
    if (op < 3) {
      LineEdit edit;
      edit.line = random() % list.size();
      edit.removedLines = 1 + random() % std::min<size_t>(3, list.size() - edit.line);
      edit.insertedLines = 1 + random() % 3;
      Step step;
      step.removed.assign(list.begin() + static_cast<long>(edit.line),
                          list.begin() + static_cast<long>(edit.line + edit.removedLines));
      for (size_t k = 0; k < edit.insertedLines; ++k) step.inserted.push_back(fresh());
      edit.removed = Joined(step.removed);
      edit.inserted = Joined(step.inserted);
      store.ReplaceLines(edit.line, edit.removedLines, Parts(edit.inserted, edit.insertedLines));
      splice(edit.line, edit.removedLines, step.inserted);
      history.Record(std::move(edit));
      undo.push_back(std::move(step));
      redo.clear();
    } else if (op == 3) {
      for (size_t k = random() % 5; k > 0; --k) add(fresh());
    } else if (op == 4 && list.size() > 30) {
      const size_t n = 1 + random() % 20;
      history.OldestReplaced(n, 1);
      const std::string notice = fresh();
      store.ReplaceOldest(n, notice);
      splice(0, n, {notice});
    } else if (op < 8) {
      // Undo (5, 6, 7 when not the cap) or redo.
      const bool isUndo = op != 7;
      std::vector<Step>& from = isUndo ? undo : redo;
      std::optional<size_t> at;
      while (!from.empty() && !(at = find(isUndo ? from.back().inserted : from.back().removed))) {
        from.pop_back();
        ++dropped;
      }
      const LineEdit* step = isUndo ? history.Undo() : history.Redo();
      if (from.empty()) {
        ASSERT_EQ(step, nullptr) << round;
        continue;
      }
      ASSERT_NE(step, nullptr) << round;
      Step expected = std::move(from.back());
      from.pop_back();
      ASSERT_EQ(step->line, *at) << round;
      if (isUndo) {
        ASSERT_EQ(step->inserted, Joined(expected.inserted)) << round;
        store.ReplaceLines(step->line, step->insertedLines, Parts(step->removed, step->removedLines));
        splice(*at, expected.inserted.size(), expected.removed);
        redo.push_back(std::move(expected));
        ++undone;
      } else {
        ASSERT_EQ(step->removed, Joined(expected.removed)) << round;
        store.ReplaceLines(step->line, step->removedLines, Parts(step->inserted, step->insertedLines));
        splice(*at, expected.removed.size(), expected.inserted);
        undo.push_back(std::move(expected));
        ++redone;
      }
    }
    ASSERT_EQ(Lines(store), list) << round;
  }
  // The run went through each kind of step often.
  EXPECT_GT(undone, 300);
  EXPECT_GT(redone, 100);
  EXPECT_GT(dropped, 50);
}

// Typed text joins the step before it only while typing goes on where that
// step left the caret, with nothing selected, and nothing came between.
TEST(EditHistory, TypingJoinsTheStepBefore) {
  const auto typed = [](size_t line, std::string before, std::string after, size_t caret, size_t caretAfter) {
    LineEdit e;
    e.line = line;
    e.removed = std::move(before);
    e.inserted = std::move(after);
    e.removedLines = e.insertedLines = 1;
    e.anchorBefore = e.caretBefore = {0, caret};
    e.caretAfter = {0, caretAfter};
    e.typed = true;
    return e;
  };
  const struct {
    const char* name;
    LineEdit second;
    int between;  // 0: nothing, 1: an undo and a redo, 2: typing in line 1, which the cap then removed
    size_t steps;
  } cases[] = {
      {"typing on", typed(5, "ab", "abc", 2, 3), 0, 1},
      {"typed elsewhere in the line", typed(5, "ab", "abc", 1, 2), 0, 2},
      {"typed in another line", typed(6, "ab", "abc", 2, 3), 0, 2},
      {"not typed", [&] { LineEdit e = typed(5, "ab", "abc", 2, 3); e.typed = false; return e; }(), 0, 2},
      {"over a selection", [&] { LineEdit e = typed(5, "ab", "ac", 2, 2); e.anchorBefore = {0, 1}; return e; }(), 0,
       2},
      {"after an undo and a redo", typed(5, "ab", "abc", 2, 3), 1, 2},
      {"after a step the cap took", typed(4, "ab", "abc", 2, 3), 2, 2},
  };
  for (const auto& c : cases) {
    EditHistory history;
    history.Record(typed(5, "a", "ab", 1, 2));
    if (c.between == 1) {
      history.Undo();
      history.Redo();
    } else if (c.between == 2) {
      history.Record(typed(1, "x", "xy", 1, 2));
      history.OldestReplaced(2, 1);
    }
    history.Record(c.second);
    EXPECT_EQ(history.UndoSteps(), c.steps) << c.name;
    const LineEdit* step = history.Undo();
    ASSERT_NE(step, nullptr) << c.name;
    if (c.steps == 1) {
      EXPECT_EQ(step->removed, "a") << c.name;
      EXPECT_EQ(step->inserted, "abc") << c.name;
      EXPECT_EQ(step->caretBefore, (LinePosition{0, 1})) << c.name;
      EXPECT_EQ(step->caretAfter, (LinePosition{0, 3})) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillon
