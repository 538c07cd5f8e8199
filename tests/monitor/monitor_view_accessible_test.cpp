#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QtTest>
#include <random>
#include <string>
#include <vector>

#include "monitor/line_store.h"
#include "monitor/monitor_view.h"

using namespace quillon;

// A monitor pane as screen readers read it, through Qt's accessibility:
// its text, lines, caret and selection come from the line store, and edits
// made through it are edits of the pane. Events sent to screen readers need
// a platform whose accessibility is active (tests/a11y runs them).
class MonitorViewAccessibleTest : public QObject {
  Q_OBJECT

 private:
  // Lines of every kind of character: ASCII, accented, beyond the basic
  // plane (two UTF-16 units), empty.
  static std::string LineNumber(int i) {
    switch (i % 7) {
      case 3: return "Gr\xC3\xBC\xC3\x9F" "e " + std::to_string(i);
      case 5: return "\xF0\x9F\x8E\xB9 key " + std::to_string(i);
      case 6: return std::string();
      default: return "[#0] B0 07 " + std::to_string(i) + " (Controller)";
    }
  }
  static std::unique_ptr<MonitorView> FullView(int lines, QStringList& reference) {
    auto view = std::make_unique<MonitorView>();
    view->resize(280, 322);
    view->show();
    std::vector<std::string> batch;
    for (int i = 0; i < lines; ++i) {
      batch.push_back(LineNumber(i));
      reference << QString::fromStdString(batch.back());
      if (batch.size() == 5000) {
        view->AppendLines(batch);
        batch.clear();
      }
    }
    view->AppendLines(batch);
    return view;
  }
  static QAccessibleTextInterface* TextOf(MonitorView* view) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    return a ? a->textInterface() : nullptr;
  }

 private slots:
  void roleAndStates() {
    MonitorView view;
    view.setAccessibleName(QStringLiteral("MIDI Receive"));
    view.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QCOMPARE(a->text(QAccessible::Name), QString("MIDI Receive"));
    QVERIFY(a->state().editable);
    QVERIFY(a->state().multiLine);
    QVERIFY(a->state().focusable);
    QVERIFY(a->textInterface());
    QVERIFY(a->editableTextInterface());
    // The scroll bar is its only child, once there is something to scroll.
    QCOMPARE(a->childCount(), 0);
    std::vector<std::string> lines(200, "line");
    view.AppendLines(lines);
    QTRY_COMPARE(a->childCount(), 1);
    QCOMPARE(a->child(0)->object(), view.verticalScrollBar());
    QCOMPARE(a->indexOfChild(a->child(0)), 0);
  }

  // The first, a middle and the last line of a pane of several leaves of
  // lines, found at any of their characters and at their line feed.
  void linesAtOffsets_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");  // where in the line the offset points; -1 its feed
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("first, at its feed") << 0 << -1;
    QTest::newRow("middle") << 6003 << 12;
    QTest::newRow("middle, accented") << 6002 << 3;
    QTest::newRow("middle, beyond the basic plane") << 6004 << 0;
    QTest::newRow("middle, after one beyond it") << 6004 << 3;
    QTest::newRow("middle, empty line") << 6005 << 0;
    QTest::newRow("last") << 12344 << 7;
  }
  void linesAtOffsets() {
    QFETCH(int, line);
    QFETCH(int, column);
    QStringList reference;
    auto view = FullView(12345, reference);
    QAccessibleTextInterface* text = TextOf(view.get());
    QVERIFY(text);
    const QString joined = reference.join('\n');
    QCOMPARE(text->characterCount(), static_cast<int>(joined.size()));
    int start = 0;
    for (int i = 0; i < line; ++i) start += static_cast<int>(reference[i].size()) + 1;
    const bool last = line + 1 == reference.size();
    const QString expected = reference[line] + (last ? QString() : QStringLiteral("\n"));
    const int offset = start + (column < 0 ? static_cast<int>(reference[line].size()) : column);
    int s = -2, e = -2;
    QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &s, &e), expected);
    QCOMPARE(s, start);
    QCOMPARE(e, start + static_cast<int>(expected.size()));
    QCOMPARE(text->text(s, e), expected);
    QCOMPARE(text->text(s, e), joined.mid(s, e - s));
    // The lines around it.
    const QString before = line > 0 ? reference[line - 1] + "\n" : QString();
    QCOMPARE(text->textBeforeOffset(offset, QAccessible::LineBoundary, &s, &e), before);
    if (line > 0) QCOMPARE(e, start);
    const QString after = last ? QString() : reference[line + 1] + (line + 2 < reference.size() ? "\n" : "");
    QCOMPARE(text->textAfterOffset(offset, QAccessible::LineBoundary, &s, &e), after);
    if (!last) QCOMPARE(s, start + static_cast<int>(expected.size()));
    // A character, and a word, as Qt's own rules find them in the whole text.
    if (column >= 0 && column < reference[line].size()) {
      const QString character = text->textAtOffset(offset, QAccessible::CharBoundary, &s, &e);
      QCOMPARE(character, joined.mid(s, e - s));
      QCOMPARE(s, offset);
      QVERIFY(joined.mid(s, e - s) == joined.mid(offset, 1) || joined.mid(s, e - s) == joined.mid(offset, 2));
      int ws = -1, we = -1;
      const QString word = text->textAtOffset(offset, QAccessible::WordBoundary, &ws, &we);
      QVERIFY(!word.isEmpty());
      QCOMPARE(word, joined.mid(ws, we - ws));
      QVERIFY(ws <= offset && offset < we);
      // The words around it touch it.
      int bs = -1, be = -1;
      const QString previous = text->textBeforeOffset(offset, QAccessible::WordBoundary, &bs, &be);
      if (ws > 0) {
        QCOMPARE(be, ws);
        QCOMPARE(previous, joined.mid(bs, be - bs));
      }
      const QString next = text->textAfterOffset(offset, QAccessible::WordBoundary, &bs, &be);
      if (we < joined.size()) {
        QCOMPARE(bs, we);
        QVERIFY(be > bs);
        QCOMPARE(next, joined.mid(bs, be - bs));
      }
    }
    // -1 is the end of the text: the last line.
    QCOMPARE(text->textAtOffset(-1, QAccessible::LineBoundary, &s, &e), reference.last());
  }

  // The caret and the selection in offsets, both ways.
  void caretAndSelection() {
    QStringList reference;
    auto view = FullView(9000, reference);
    QAccessibleTextInterface* text = TextOf(view.get());
    int start5000 = 0;
    for (int i = 0; i < 5000; ++i) start5000 += static_cast<int>(reference[i].size()) + 1;
    const int start5001 = start5000 + static_cast<int>(reference[5000].size()) + 1;
    view->Select({5000, 2}, {5001, 4});
    QCOMPARE(text->cursorPosition(), start5001 + 4);
    QCOMPARE(text->selectionCount(), 1);
    int s = -1, e = -1;
    text->selection(0, &s, &e);
    QCOMPARE(s, start5000 + 2);
    QCOMPARE(e, start5001 + 4);
    // Selected backwards: the caret is the start.
    view->Select({5001, 4}, {5000, 2});
    QCOMPARE(text->cursorPosition(), start5000 + 2);
    // Set through the interface.
    text->setSelection(0, start5001 + 1, start5001 + 3);
    QCOMPARE(view->SelectionStart(), (MonitorView::Position{5001, 1}));
    QCOMPARE(view->SelectionEnd(), (MonitorView::Position{5001, 3}));
    QCOMPARE(view->SelectedText(), reference[5001].mid(1, 2));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(start5000 + static_cast<int>(reference[5000].size()));  // the line's feed
    QCOMPARE(view->Caret(), (MonitorView::Position{5000, static_cast<int>(reference[5000].size())}));
    QVERIFY(view->FirstLineInView() <= 5000 && 5000 <= view->LastLineInView());
    // The caret's character is drawn where it is asked for.
    const QRect r = text->characterRect(start5000);
    QVERIFY(!r.isNull());
    QCOMPARE(text->offsetAtPoint(r.center()), start5000);
  }

  // Edits through the interface are the pane's edits, undone as any.
  void editsThroughTheInterface() {
    MonitorView view;
    view.show();
    view.AppendLines({"alpha", "beta", "gamma"});
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    QAccessibleEditableTextInterface* edit = a->editableTextInterface();
    edit->insertText(9, QStringLiteral("!\nnew"));  // after "bet"
    QCOMPARE(view.Text(), QString("alpha\nbet!\nnewa\ngamma"));
    edit->deleteText(0, 6);
    QCOMPARE(view.Text(), QString("bet!\nnewa\ngamma"));
    edit->replaceText(5, 9, QStringLiteral("X"));
    QCOMPARE(view.Text(), QString("bet!\nX\ngamma"));
    QCOMPARE(a->textInterface()->characterCount(), 12);
    view.undo();
    view.undo();
    view.undo();
    QCOMPARE(view.Text(), QString("alpha\nbeta\ngamma"));
  }

  // The store's count of UTF-16 units is QString's, for any bytes.
  void unitsAsQStringCountsThem() {
    std::mt19937 random(1);
    const unsigned char likely[] = {'a', 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xBB,
                                    0xF0, 0xF4, 0x90, 0x8F, 0x9F, 0xA0, 0xF5, 0xFF, 0xC0};
    for (int round = 0; round < 20000; ++round) {
      std::string bytes;
      for (size_t k = random() % 9; k > 0; --k) bytes.push_back(static_cast<char>(likely[random() % std::size(likely)]));
      const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
      QCOMPARE(Utf16Length(bytes), static_cast<size_t>(decoded.size()));
    }
  }
};

QTEST_MAIN(MonitorViewAccessibleTest)
#include "monitor_view_accessible_test.moc"
