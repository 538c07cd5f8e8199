#include "monitor/line_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

std::vector<std::string> Lines(const LineStore& store) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < store.LineCount(); ++i) lines.emplace_back(store.Line(i));
  return lines;
}

// UTF-16 units of valid UTF-8: one per character, two for one of four bytes.
size_t Units(const std::string& utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80 ? 1 : 0;
    units += b >= 0xF0 ? 1 : 0;
  }
  return units;
}

// The store's character offsets against the lines of `model` joined by
// line feeds: the length, every `every`-th line's start (and the last
// line's), and the line found at a line's first character, at its feed and
// just before it.
template <typename List>
void ExpectOffsets(const LineStore& store, const List& model, size_t every, const std::string& where) {
  uint64_t start = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    const uint64_t units = Units(model[i]);
    if (i % every == 0 || i + 1 == model.size()) {
      ASSERT_EQ(store.LineStartChar(i), start) << where << ": line " << i;
      ASSERT_EQ(store.LineAtChar(start), i) << where << ": line " << i;
      ASSERT_EQ(store.LineAtChar(start + units), i) << where << ": the feed of line " << i;
      if (i > 0) {
        ASSERT_EQ(store.LineAtChar(start - 1), i - 1) << where << ": before line " << i;
      }
    }
    start += units + 1;
  }
  ASSERT_EQ(store.CharCount(), model.empty() ? 0 : start - 1) << where;
}

struct Step {
  enum Op { kAppend, kRemoveOldest, kReplaceFirst, kReplaceOldest, kClear } op;
  size_t n = 0;
  std::string text;
};

TEST(LineStore, StepsLeaveTheExpectedLines) {
  const std::string longNotice(300, '#');
  const std::string pastABlock(LineStore::kBlockBytes + 10, 'x');
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", {}, {}},
      {"appended in order", {{Step::kAppend, 0, "a"}, {Step::kAppend, 0, "bc"}, {Step::kAppend, 0, ""}}, {"a", "bc", ""}},
      {"empty lines kept", {{Step::kAppend, 0, ""}, {Step::kAppend, 0, ""}}, {"", ""}},
      {"oldest go", {{Step::kAppend, 0, "1"}, {Step::kAppend, 0, "2"}, {Step::kAppend, 0, "3"},
                     {Step::kRemoveOldest, 2, ""}}, {"3"}},
      {"removing none", {{Step::kAppend, 0, "1"}, {Step::kRemoveOldest, 0, ""}}, {"1"}},
      {"removing more than held empties",
       {{Step::kAppend, 0, "1"}, {Step::kRemoveOldest, 5, ""}, {Step::kAppend, 0, "2"}}, {"2"}},
      {"first replaced by a shorter line",
       {{Step::kAppend, 0, "older"}, {Step::kAppend, 0, "x"}, {Step::kReplaceFirst, 0, "N"}}, {"N", "x"}},
      {"first replaced by a longer line than the space before the second",
       {{Step::kAppend, 0, "a"}, {Step::kAppend, 0, "b"}, {Step::kReplaceFirst, 0, longNotice}}, {longNotice, "b"}},
      {"first of an empty store replaced", {{Step::kReplaceFirst, 0, "N"}}, {"N"}},
      {"longer first line after removals uses their space",
       {{Step::kAppend, 0, "11111"}, {Step::kAppend, 0, "22222"}, {Step::kAppend, 0, "3"},
        {Step::kRemoveOldest, 1, ""}, {Step::kReplaceFirst, 0, "notice!"}}, {"notice!", "3"}},
      {"oldest replaced by one line",
       {{Step::kAppend, 0, "1"}, {Step::kAppend, 0, "2"}, {Step::kAppend, 0, "3"}, {Step::kAppend, 0, "4"},
        {Step::kReplaceOldest, 3, "### 3"}}, {"### 3", "4"}},
      {"replacing one oldest line is replacing the first",
       {{Step::kAppend, 0, "1"}, {Step::kAppend, 0, "2"}, {Step::kReplaceOldest, 1, "N"}}, {"N", "2"}},
      {"a line longer than a block between short ones",
       {{Step::kAppend, 0, "a"}, {Step::kAppend, 0, pastABlock}, {Step::kAppend, 0, "b"}}, {"a", pastABlock, "b"}},
      {"the only line replaced, then more appended",
       {{Step::kAppend, 0, "a"}, {Step::kReplaceFirst, 0, "N"}, {Step::kAppend, 0, "b"}}, {"N", "b"}},
      {"the first replaced twice",
       {{Step::kAppend, 0, "a"}, {Step::kAppend, 0, "b"}, {Step::kReplaceFirst, 0, "N1"},
        {Step::kReplaceFirst, 0, "N22"}}, {"N22", "b"}},
      {"a replaced first line removed",
       {{Step::kAppend, 0, "a"}, {Step::kAppend, 0, "b"}, {Step::kAppend, 0, "c"}, {Step::kReplaceFirst, 0, "N"},
        {Step::kRemoveOldest, 1, ""}, {Step::kReplaceFirst, 0, "M"}}, {"M", "c"}},
      {"cleared then used again",
       {{Step::kAppend, 0, "1"}, {Step::kRemoveOldest, 1, ""}, {Step::kAppend, 0, "2"}, {Step::kClear, 0, ""},
        {Step::kAppend, 0, "3"}}, {"3"}},
  };
  for (const auto& c : cases) {
    LineStore store;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Step::kAppend: store.Append(s.text); break;
        case Step::kRemoveOldest: store.RemoveOldest(s.n); break;
        case Step::kReplaceFirst: store.ReplaceFirst(s.text); break;
        case Step::kReplaceOldest: store.ReplaceOldest(s.n, s.text); break;
        case Step::kClear: store.Clear(); break;
      }
    }
    EXPECT_EQ(Lines(store), c.lines) << c.name;
    EXPECT_EQ(store.Empty(), c.lines.empty()) << c.name;
  }
}

// An edit replaces a range (given in either order) by text whose CR LF, LF
// and CR break lines; the lines before the edit stay, the ones after it
// follow the inserted text, and lines appended afterwards come last.
TEST(LineStore, ReplaceEditsTheLines) {
  const std::string half(LineStore::kBlockBytes / 2 + 1, 'h');  // two of them never share a block
  const std::vector<std::string> abc = {"abc", "def", "ghi"};
  const struct {
    const char* name;
    std::vector<std::string> lines;  // appended first
    std::string notice;              // when not empty: replaces the oldest line first, as the cap does
    LinePosition from, to;
    std::string text;
    std::vector<std::string> expected;
    LinePosition end;
  } cases[] = {
      {"insert in a line", abc, "", {1, 1}, {1, 1}, "XY", {"abc", "dXYef", "ghi"}, {1, 3}},
      {"replace within a line", abc, "", {1, 0}, {1, 2}, "Z", {"abc", "Zf", "ghi"}, {1, 1}},
      {"replace across lines", abc, "", {0, 1}, {2, 1}, "-", {"a-hi"}, {0, 2}},
      {"the range given backwards", abc, "", {2, 1}, {0, 1}, "-", {"a-hi"}, {0, 2}},
      {"join at a line end", abc, "", {0, 3}, {1, 0}, "", {"abcdef", "ghi"}, {0, 3}},
      {"split a line", abc, "", {1, 1}, {1, 1}, "\n", {"abc", "d", "ef", "ghi"}, {2, 0}},
      {"several lines inserted", abc, "", {1, 1}, {1, 2}, "1\n2\n3", {"abc", "d1", "2", "3f", "ghi"}, {3, 1}},
      {"CR LF, CR and LF break lines", abc, "", {0, 0}, {0, 0}, "1\r\n2\r3\n", {"1", "2", "3", "abc", "def", "ghi"},
       {3, 0}},
      {"at the end", abc, "", {2, 3}, {2, 3}, "\nnew", {"abc", "def", "ghi", "new"}, {3, 3}},
      {"past the end stands for the end", abc, "", {9, 9}, {9, 9}, "!", {"abc", "def", "ghi!"}, {2, 4}},
      {"past a line's end stands for its end", abc, "", {0, 9}, {0, 9}, "!", {"abc!", "def", "ghi"}, {0, 4}},
      {"everything deleted leaves one empty line", abc, "", {0, 0}, {2, 3}, "", {""}, {0, 0}},
      {"inside a UTF-8 character stands for its start", {"a\xC3\xA9" "b"}, "", {0, 2}, {0, 2}, "x",
       {"ax\xC3\xA9" "b"}, {0, 2}},
      {"empty store", {}, "", {0, 0}, {0, 0}, "a\nb", {"a", "b"}, {1, 1}},
      {"empty store, nothing inserted", {}, "", {3, 1}, {0, 0}, "", {}, {0, 0}},
      {"on the notice line", abc, "### 1 older", {0, 11}, {0, 11}, " (noted)", {"### 1 older (noted)", "def", "ghi"},
       {0, 19}},
      {"the notice line joined with the next", abc, "### 1 older", {0, 11}, {1, 0}, "",
       {"### 1 olderdef", "ghi"}, {0, 11}},
      {"between lines of blocks of their own", {half, half + "2", half + "3"}, "", {1, half.size()},
       {1, half.size()}, "\n", {half, half, "2", half + "3"}, {2, 0}},
  };
  for (const auto& c : cases) {
    LineStore store;
    store.Append(c.lines);
    if (!c.notice.empty()) store.ReplaceFirst(c.notice);
    EXPECT_EQ(store.Replace(c.from, c.to, c.text), c.end) << c.name;
    EXPECT_EQ(Lines(store), c.expected) << c.name;
    // Appending goes on after the edit.
    std::vector<std::string> expected = c.expected;
    store.Append("tail");
    expected.push_back("tail");
    EXPECT_EQ(Lines(store), expected) << c.name;
    // So does removing the oldest.
    store.RemoveOldest(1);
    expected.erase(expected.begin());
    EXPECT_EQ(Lines(store), expected) << c.name;
  }
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// What Replace does, on a plain list of lines (places within the lines).
void ReplaceInList(std::vector<std::string>& list, LinePosition from, LinePosition to, const std::string& text) {
  if (list.empty()) {
    if (!text.empty()) list = Split(text);
    return;
  }
  if (to < from) std::swap(from, to);
  const std::vector<std::string> lines =
      Split(list[from.line].substr(0, from.column) + text + list[to.line].substr(to.column));
  list.erase(list.begin() + static_cast<long>(from.line), list.begin() + static_cast<long>(to.line) + 1);
  list.insert(list.begin() + static_cast<long>(from.line), lines.begin(), lines.end());
}

// Edits anywhere mixed with appending and the cap's removals, against the
// same edits on a plain list of lines. The first run's lines are long (many
// blocks, a leaf for few lines); the second starts with several leaves'
// worth of short lines and edits at the start, at the leaves' seams and at
// the end, among them whole lines inserted and deleted, pastes longer than
// a leaf and deletions across leaves, each followed by appends and
// removals of the oldest lines.
TEST(LineStore, EditsKeepTheSameLinesAsAPlainList) {
  const struct {
    const char* name;
    unsigned seed;
    size_t startLines;  // short lines appended first
    bool big;           // also whole-line edits, long pastes and deletions
  } runs[] = {{"long lines", 11, 0, false}, {"a big store", 5, 3 * LineStore::kLeafLines + 100, true}};
  for (const auto& run : runs) {
    std::mt19937 random(run.seed);
    LineStore store;
    std::vector<std::string> model;
    for (size_t i = 0; i < run.startLines; ++i) {
      store.Append("s" + std::to_string(i));
      model.push_back("s" + std::to_string(i));
    }
    // A line to edit: anywhere, or for the big store mostly the first
    // lines, a leaf's seam or the last lines.
    const auto pickLine = [&]() -> size_t {
      const size_t n = model.size();
      switch (run.big ? random() % 4 : 2) {
        case 0: return random() % std::min<size_t>(n, 4);
        case 1: return std::min(n - 1, (1 + random() % 4) * LineStore::kLeafLines - 2 + random() % 4);
        case 3: return n - 1 - random() % std::min<size_t>(n, 3);
        default: return random() % n;
      }
    };
    const auto place = [&]() -> LinePosition {
      if (model.empty()) return {};
      const size_t line = pickLine();
      return {line, random() % (model[line].size() + 1)};
    };
    for (int round = 0; round < 3000; ++round) {
      const unsigned op = random() % (run.big ? 20 : 10);
      if (op < 3) {
        for (size_t k = run.big ? 1 + random() % 40 : 1; k > 0; --k) {
          const std::string line = run.big ? "a" + std::to_string(round)
                                           : std::string(random() % 3000, static_cast<char>('a' + random() % 26));
          store.Append(line);
          model.push_back(line);
        }
      } else if (op == 3 && model.size() > 20) {
        const size_t n = std::min<size_t>(1 + random() % (run.big ? 300 : 10), model.size());
        store.ReplaceOldest(n, "### notice");
        model.erase(model.begin(), model.begin() + static_cast<long>(n));
        model.insert(model.begin(), "### notice");
      } else if (op == 10 && model.size() > 100) {
        const size_t n = random() % 50;
        store.RemoveOldest(n);
        model.erase(model.begin(), model.begin() + static_cast<long>(n));
      } else if (op == 11) {
        // Whole lines: some replaced by others, none or more.
        const size_t first = model.empty() ? 0 : std::min(pickLine() + random() % 2, model.size());
        const size_t count = std::min<size_t>(random() % 4, model.size() - first);
        std::vector<std::string> lines(random() % 4, "w" + std::to_string(round));
        store.ReplaceLines(first, count, std::vector<std::string_view>(lines.begin(), lines.end()));
        model.erase(model.begin() + static_cast<long>(first), model.begin() + static_cast<long>(first + count));
        model.insert(model.begin() + static_cast<long>(first), lines.begin(), lines.end());
      } else if (op == 12 && model.size() < 30000) {
        // A paste longer than a leaf.
        const LinePosition at = place();
        std::string text;
        for (size_t k = LineStore::kLeafLines + random() % 100; k > 0; --k) text += "p\n";
        store.Replace(at, at, text);
        ReplaceInList(model, at, at, text);
      } else if (op == 13 && !model.empty()) {
        // A deletion across leaves.
        const LinePosition from = place();
        const size_t line = std::min(model.size() - 1, from.line + random() % (2 * LineStore::kLeafLines));
        const LinePosition to{line, random() % (model[line].size() + 1)};
        store.Replace(from, to, "");
        ReplaceInList(model, from, to, "");
      } else {
        const LinePosition from = place(), to = place();
        std::string text;
        for (size_t k = random() % 6; k > 0; --k) text.push_back("xy\n"[random() % 3]);
        store.Replace(from, to, text);
        ReplaceInList(model, from, to, text);
      }
      ASSERT_EQ(store.LineCount(), model.size()) << run.name << " " << round;
      if (run.big && round % 25 == 0) {
        ASSERT_EQ(Lines(store), model) << run.name << " " << round;
        ExpectOffsets(store, model, 97, std::string(run.name) + " " + std::to_string(round));
      } else if (!run.big && round % 10 == 0) {
        ExpectOffsets(store, model, 1, std::string(run.name) + " " + std::to_string(round));
      }
    }
    EXPECT_EQ(Lines(store), model) << run.name;
    // The lines' offsets cost four bytes each, the leaves' own upkeep little.
    size_t text = 0;
    for (const std::string& l : model) text += l.size();
    EXPECT_LE(store.MemoryBytes(), text + 8 * model.size() + 64 * 1024 + 4 * LineStore::kBlockBytes) << run.name;
  }
}

// A pane under its cap for a long time: lines come in batches, the oldest
// go in blocks and a notice of changing length heads the rest. Every
// removal and compaction must keep exactly the lines a plain list keeps.
TEST(LineStore, KeepsTheSameLinesAsAListThroughManyRemovals) {
  std::mt19937 random(7);
  LineStore store;
  std::deque<std::string> model;
  uint64_t removed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> batch;
    const size_t count = random() % 40;
    for (size_t i = 0; i < count; ++i) {
      batch.push_back(std::string(random() % 200, static_cast<char>('a' + random() % 26)) + std::to_string(round));
    }
    store.Append(batch);
    model.insert(model.end(), batch.begin(), batch.end());
    if (model.size() > 300) {
      const size_t n = model.size() - 200;
      removed += n;
      const std::string notice = "### " + std::to_string(removed) + " older lines removed";
      store.ReplaceOldest(n, notice);
      model.erase(model.begin(), model.begin() + static_cast<long>(n));
      model.push_front(notice);
    }
    ASSERT_EQ(store.LineCount(), model.size()) << round;
    ASSERT_EQ(store.Line(0), model.front()) << round;
    ASSERT_EQ(store.Line(store.LineCount() - 1), model.back()) << round;
    ExpectOffsets(store, model, 7, "round " + std::to_string(round));
  }
  EXPECT_EQ(Lines(store), std::vector<std::string>(model.begin(), model.end()));
  // The blocks of removed lines were given back: some megabytes went
  // through the store, and it holds what is kept, the block being filled
  // and the partly removed one.
  size_t kept = 0;
  for (const std::string& l : model) kept += l.size() + sizeof(uint32_t);
  EXPECT_LE(store.MemoryBytes(), kept + 2 * LineStore::kBlockBytes);
}

// The length a QString has for the bytes (the widget tests hold the two
// against each other on random bytes).
TEST(LineStore, Utf16LengthCountsAsTheTextIsDecoded) {
  const struct {
    const char* bytes;
    size_t units;
  } cases[] = {
      {"", 0},
      {"[#0] B0 07 64", 13},
      {"a\xC3\xA9z", 3},              // two bytes, one unit
      {"\xE2\x82\xAC", 1},             // three bytes
      {"\xF0\x9F\x98\x80", 2},         // four bytes: a surrogate pair
      {"\x80", 1},                      // a lone continuation byte
      {"\xC3(", 2},                     // a sequence cut short
      {"\xE2\x82(", 3},                 // each of its bytes stands for one
      {"\xF0\x9F\x98", 3},              // cut by the end
      {"\xC0\xAF", 2},                  // an overlong form
      {"\xE0\x80\xAF", 3},
      {"\xED\xA0\x80", 3},              // a surrogate
      {"\xF4\x90\x80\x80", 4},          // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 5},      // no such lead byte
      {"\xEF\xBB\xBFx", 1},              // a byte-order mark at the start goes
      {"x\xEF\xBB\xBF", 2},              // elsewhere it stays
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.bytes), c.units) << c.bytes;
  EXPECT_TRUE(IsAscii("plain \x7F"));
  EXPECT_FALSE(IsAscii("caf\xC3\xA9"));
}

// Offsets over lines of every kind of character, as lines are appended,
// edited and removed; a line of 20 MB stands among the short ones.
TEST(LineStore, CharacterOffsetsFollowEveryChange) {
  const std::string pieces[] = {"a", "[#0] B0 07 64", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", ""};
  std::mt19937 random(3);
  const auto line = [&] {
    std::string l;
    for (size_t k = random() % 6; k > 0; --k) l += pieces[random() % std::size(pieces)];
    return l;
  };
  LineStore store;
  std::vector<std::string> model;
  EXPECT_EQ(store.CharCount(), 0u);
  EXPECT_EQ(store.LineAtChar(5), 0u);
  for (int round = 0; round < 600; ++round) {
    const unsigned op = random() % 8;
    if (op < 4 || model.size() < 10) {
      // Now and then more lines than a leaf holds.
      for (size_t k = round % 200 == 100 ? 5000 : random() % 20; k > 0; --k) {
        model.push_back(line());
        store.Append(model.back());
      }
    } else if (op == 4) {
      const size_t n = random() % 30;
      store.RemoveOldest(n);
      model.erase(model.begin(), model.begin() + static_cast<long>(std::min(n, model.size())));
    } else if (op == 5) {
      const size_t n = 1 + random() % 30;
      const std::string notice = "### " + line();
      store.ReplaceOldest(n, notice);
      model.erase(model.begin(), model.begin() + static_cast<long>(std::min(n, model.size())));
      model.insert(model.begin(), notice);
    } else {
      const size_t first = random() % (model.size() + 1);
      const size_t count = std::min<size_t>(random() % 5, model.size() - first);
      std::vector<std::string> lines;
      for (size_t k = random() % 5; k > 0; --k) lines.push_back(line());
      if (round == 300) lines.push_back(std::string(20 << 20, 'x'));
      store.ReplaceLines(first, count, std::vector<std::string_view>(lines.begin(), lines.end()));
      model.erase(model.begin() + static_cast<long>(first), model.begin() + static_cast<long>(first + count));
      model.insert(model.begin() + static_cast<long>(first), lines.begin(), lines.end());
    }
    ASSERT_EQ(store.LineCount(), model.size()) << round;
    if (round % 20 == 0) {
      ASSERT_EQ(Lines(store), model) << round;
    }
    ExpectOffsets(store, model, 1 + model.size() / 8, "round " + std::to_string(round));
  }
  EXPECT_EQ(Lines(store), model);
  ExpectOffsets(store, model, 1, "at the end");
  store.Clear();
  model.clear();
  ExpectOffsets(store, model, 1, "cleared");
  store.Append("\xC3\xA9!");
  model.push_back("\xC3\xA9!");
  ExpectOffsets(store, model, 1, "after the clear");
}

TEST(LineStore, FindsTextWithoutRegardToCase) {
  LineStore store;
  store.Append(std::vector<std::string>{"[#0] 90 3C 40 (Note ON)", "[#0] B0 07 64 (Controller)", "note on again",
                                        "Grüße NOTE"});
  const struct {
    const char* needle;
    LinePosition from;
    std::optional<LinePosition> found;
  } cases[] = {
      {"note on", {0, 0}, LinePosition{0, 15}},
      {"NOTE ON", {0, 15}, LinePosition{0, 15}},      // at the start position itself
      {"note on", {0, 16}, LinePosition{2, 0}},       // past the first: the next line
      {"controller)", {0, 0}, LinePosition{1, 15}},
      {"[#0]", {1, 1}, std::nullopt},                 // only before the start
      {"note", {3, 0}, LinePosition{3, 8}},           // after non-ASCII bytes: a byte column
      {"GRÜSSE", {0, 0}, std::nullopt},
      {"gRÜße", {0, 0}, std::nullopt},               // non-ASCII letters match only themselves
      {"grüßE", {0, 0}, LinePosition{3, 0}},
      {"", {0, 0}, std::nullopt},
      {"a line longer than every line of the store", {0, 0}, std::nullopt},
      {"on", {9, 0}, std::nullopt},                    // from past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindInLines(store, c.needle, c.from), c.found) << c.needle << " from " << c.from.line;
  }
}

}  // namespace
}  // namespace quillon
