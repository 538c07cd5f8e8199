#include "monitor/monitor_view.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QtTest>
#include <map>
#include <string>
#include <vector>

using namespace quillon;

// The monitor's text pane on its own: selection and copy, find, following
// the newest line and the removal of the oldest lines.
class MonitorViewTest : public QObject {
  Q_OBJECT

 private:
  static constexpr int kMargin = 4;  // the text's distance from the pane's edges

  static std::vector<std::string> Numbered(int from, int count) {
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
  }
  // A pane in a window of its own, shown, `width` wide.
  static std::unique_ptr<MonitorView> MakeView(int width, int height) {
    auto view = std::make_unique<MonitorView>();
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    view->setFont(font);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->resize(width, height);
    view->show();
    return view;
  }
  // Where column `column` of a line that does not wrap begins in the pane.
  static int XOf(const MonitorView& view, const QString& line, int column) {
    return kMargin + view.fontMetrics().horizontalAdvance(line.left(column)) + 1;
  }

 private slots:
  // A drag from one line into another selects from character to character;
  // the lines between (one of them wrapped over several rows) come whole,
  // and Copy puts the selection on the clipboard joined by line feeds.
  void selectionByMouseSpansWrappedLines_data() {
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<bool>("shiftClick");  // a click, then a Shift+click, in place of a drag
    QTest::addColumn<QString>("selected");
    const QString longLine = QString("0123456789 ").repeated(12).trimmed();
    QTest::newRow("drag") << 6 << 5 << false << "beta gamma\n" + longLine + "\nomega";
    QTest::newRow("drag from the start to the end") << 0 << 13 << false
                                                    << "alpha beta gamma\n" + longLine + "\nomega psi chi";
    QTest::newRow("shift click") << 11 << 9 << true << "gamma\n" + longLine + "\nomega psi";
  }
  void selectionByMouseSpansWrappedLines() {
    QFETCH(int, fromColumn);
    QFETCH(int, toColumn);
    QFETCH(bool, shiftClick);
    QFETCH(QString, selected);
    auto view = MakeView(220, 300);
    const QString first = "alpha beta gamma", last = "omega psi chi";
    const QString longLine = QString("0123456789 ").repeated(12).trimmed();
    view->AppendLines({first.toStdString(), longLine.toStdString(), last.toStdString()});
    QWidget* area = view->viewport();
    // The long line wraps: the last line is below its many rows, and a
    // point below all the text stands for the last line.
    const QPoint from(XOf(*view, first, fromColumn), kMargin + view->fontMetrics().height() / 2);
    const QPoint to(XOf(*view, last, toColumn), area->height() - 2);
    if (shiftClick) {
      QTest::mouseClick(area, Qt::LeftButton, {}, from);
      QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, to);
    } else {
      QTest::mousePress(area, Qt::LeftButton, {}, from);
      QTest::mouseMove(area, to);
      QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    }
    QCOMPARE(view->SelectedText(), selected);
    QApplication::clipboard()->clear();
    view->copy();
    QCOMPARE(QApplication::clipboard()->text(), selected);
  }

  // A click on a wrapped line's second row lands in that row, not its first.
  void aClickOnAWrappedRowFindsItsCharacter() {
    auto view = MakeView(220, 300);
    const QString longLine = QString("0123456789 ").repeated(12).trimmed();
    view->AppendLines({"x", longLine.toStdString(), "y"});
    const int row = view->fontMetrics().height();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(kMargin + 1, kMargin + row + row + row / 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(kMargin + 1, kMargin + row / 2));
    const MonitorView::Position start = view->SelectionStart();
    QCOMPARE(start.line, 0);
    const MonitorView::Position end = view->SelectionEnd();
    QCOMPARE(end.line, 1);
    // Rows break between words: the second row begins at a word.
    QVERIFY2(end.column > 0 && end.column % 11 == 0, qPrintable(QString::number(end.column)));
    QCOMPARE(view->SelectedText(), "x\n" + longLine.left(end.column));
  }

  void doubleClickSelectsAWord() {
    auto view = MakeView(300, 200);
    const QString line = "[#0] B0 07 64 (Controller)";
    view->AppendLines({line.toStdString()});
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       QPoint(XOf(*view, line, 17), kMargin + view->fontMetrics().height() / 2));
    QCOMPARE(view->SelectedText(), QString("Controller"));
    view->selectAll();
    QCOMPARE(view->SelectedText(), line);
  }

  // Find selects the next occurrence after the selection, case-insensitive,
  // around from the beginning past the last one, and scrolls it into view.
  void findSelectsAndScrollsIntoView_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("viewAt");     // the first line in view before
    QTest::addColumn<int>("selectedAt");  // the line selected before (-1: none)
    QTest::addColumn<int>("foundAt");    // -1: not found
    QTest::newRow("below the view") << "NEEDLE" << 0 << -1 << 300;
    QTest::newRow("above the view") << "needle" << 900 << -1 << 300;
    QTest::newRow("after the selection") << "needle" << 0 << 300 << 700;
    QTest::newRow("around from the beginning") << "Needle" << 0 << 700 << 300;
    QTest::newRow("absent") << "haystack" << 0 << 300 << -1;
  }
  void findSelectsAndScrollsIntoView() {
    QFETCH(QString, text);
    QFETCH(int, viewAt);
    QFETCH(int, selectedAt);
    QFETCH(int, foundAt);
    auto view = MakeView(200, 120);
    std::vector<std::string> lines = Numbered(0, 1000);
    lines[300] = "the needle here";
    lines[700] = "another needle";
    view->AppendLines(lines);
    if (selectedAt >= 0) view->Select({selectedAt, 0}, {selectedAt, 100});  // the whole line
    view->verticalScrollBar()->setValue(viewAt);
    const QString before = view->SelectedText();
    QCOMPARE(view->FindNext(text), foundAt >= 0);
    if (foundAt < 0) {
      QCOMPARE(view->SelectedText(), before);
      QCOMPARE(view->FirstLineInView(), viewAt);
      return;
    }
    QCOMPARE(view->SelectionStart().line, foundAt);
    QCOMPARE(view->SelectedText(), QString("needle"));
    QVERIFY2(view->FirstLineInView() <= foundAt && foundAt <= view->LastLineInView(),
             qPrintable(QString("%1..%2").arg(view->FirstLineInView()).arg(view->LastLineInView())));
  }

  // Each line appended is a line of the pane; a line feed inside one
  // starts another, as the text it stands for.
  void appendedTextBecomesLines_data() {
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("plain") << QStringList{"a", "", "b"} << QStringList{"a", "", "b"};
    QTest::newRow("line feeds inside") << QStringList{"a\nb", "c\n"} << QStringList{"a", "b", "c", ""};
    QTest::newRow("CR LF inside") << QStringList{"a\r\nb"} << QStringList{"a", "b"};
    QTest::newRow("UTF-8") << QStringList{"Grüße"} << QStringList{"Grüße"};
  }
  void appendedTextBecomesLines() {
    QFETCH(QStringList, appended);
    QFETCH(QStringList, lines);
    MonitorView view;
    std::vector<std::string> list;
    for (const QString& l : appended) list.push_back(l.toStdString());
    view.AppendLines(list);
    QStringList shown;
    for (int i = 0; i < view.LineCount(); ++i) shown << view.Line(i);
    QCOMPARE(shown, lines);
    QCOMPARE(view.Text(), lines.join('\n'));
  }

  // The keys of a text field, with the focus in the pane. Places are
  // QPoint(line, column); the selection's anchor and the caret before and
  // after the keys, and the lines after them.
  void editingKeys_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QPoint>("caret");
    QTest::addColumn<QString>("clipboard");  // before the keys
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QPoint>("anchorAfter");
    QTest::addColumn<QPoint>("caretAfter");
    QTest::addColumn<QString>("clipboardAfter");
    const QStringList abc = {"abc", "def"};
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
      QTestEventList events;
      for (const auto& [key, mods] : list) events.addKeyClick(key, mods);
      return events;
    };
    const auto typed = [](const char* text) {
      QTestEventList events;
      events.addKeyClicks(QString::fromLatin1(text));
      return events;
    };
    const Qt::KeyboardModifiers none, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("typing inserts at the caret")
        << abc << QPoint(0, 1) << QPoint(0, 1) << "" << typed("X y") << QStringList{"aX ybc", "def"} << QPoint(0, 4)
        << QPoint(0, 4) << "";
    QTest::newRow("typing replaces the selection")
        << abc << QPoint(1, 1) << QPoint(0, 1) << "" << typed("Z") << QStringList{"aZef"} << QPoint(0, 2)
        << QPoint(0, 2) << "";
    QTest::newRow("typing into an empty pane")
        << QStringList{} << QPoint(0, 0) << QPoint(0, 0) << "" << typed("hi") << QStringList{"hi"} << QPoint(0, 2)
        << QPoint(0, 2) << "";
    QTest::newRow("Backspace deletes the character before")
        << abc << QPoint(0, 2) << QPoint(0, 2) << "" << keys({{Qt::Key_Backspace, none}}) << QStringList{"ac", "def"}
        << QPoint(0, 1) << QPoint(0, 1) << "";
    QTest::newRow("Backspace at a line start joins lines")
        << abc << QPoint(1, 0) << QPoint(1, 0) << "" << keys({{Qt::Key_Backspace, none}}) << QStringList{"abcdef"}
        << QPoint(0, 3) << QPoint(0, 3) << "";
    QTest::newRow("Backspace at the very start does nothing")
        << abc << QPoint(0, 0) << QPoint(0, 0) << "" << keys({{Qt::Key_Backspace, none}}) << abc << QPoint(0, 0)
        << QPoint(0, 0) << "";
    QTest::newRow("Delete at a line end joins lines")
        << abc << QPoint(0, 3) << QPoint(0, 3) << "" << keys({{Qt::Key_Delete, none}}) << QStringList{"abcdef"}
        << QPoint(0, 3) << QPoint(0, 3) << "";
    QTest::newRow("Delete deletes the selection")
        << abc << QPoint(0, 1) << QPoint(1, 2) << "" << keys({{Qt::Key_Delete, none}}) << QStringList{"af"}
        << QPoint(0, 1) << QPoint(0, 1) << "";
    QTest::newRow("Return splits the line")
        << abc << QPoint(0, 1) << QPoint(0, 1) << "" << keys({{Qt::Key_Return, none}})
        << QStringList{"a", "bc", "def"} << QPoint(1, 0) << QPoint(1, 0) << "";
    QTest::newRow("Enter at the end adds a line")
        << abc << QPoint(1, 3) << QPoint(1, 3) << "" << keys({{Qt::Key_Enter, none}})
        << QStringList{"abc", "def", ""} << QPoint(2, 0) << QPoint(2, 0) << "";
    QTest::newRow("Ctrl+V pastes lines") << abc << QPoint(0, 1) << QPoint(0, 1) << "1\r\n2\n3\r4"
                                         << keys({{Qt::Key_V, ctrl}}) << QStringList{"a1", "2", "3", "4bc", "def"}
                                         << QPoint(3, 1) << QPoint(3, 1) << "1\r\n2\n3\r4";
    QTest::newRow("Ctrl+V replaces the selection")
        << abc << QPoint(0, 0) << QPoint(0, 3) << "x\ny" << keys({{Qt::Key_V, ctrl}})
        << QStringList{"x", "y", "def"} << QPoint(1, 1) << QPoint(1, 1) << "x\ny";
    QTest::newRow("Ctrl+X cuts") << abc << QPoint(0, 1) << QPoint(1, 1) << "" << keys({{Qt::Key_X, ctrl}})
                                 << QStringList{"aef"} << QPoint(0, 1) << QPoint(0, 1) << "bc\nd";
    QTest::newRow("Ctrl+X without a selection keeps all")
        << abc << QPoint(0, 1) << QPoint(0, 1) << "old" << keys({{Qt::Key_X, ctrl}}) << abc << QPoint(0, 1)
        << QPoint(0, 1) << "old";
    QTest::newRow("Shift+Right selects") << abc << QPoint(0, 1) << QPoint(0, 1) << ""
                                         << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << abc
                                         << QPoint(0, 1) << QPoint(0, 3) << "";
    QTest::newRow("Shift+Right over a line end") << abc << QPoint(0, 2) << QPoint(0, 2) << ""
                                                 << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << abc
                                                 << QPoint(0, 2) << QPoint(1, 0) << "";
    QTest::newRow("Shift+Down selects to the next line")
        << abc << QPoint(0, 1) << QPoint(0, 1) << "" << keys({{Qt::Key_Down, shift}}) << abc << QPoint(0, 1)
        << QPoint(1, 1) << "";
    QTest::newRow("Shift+Left and Shift+Up select backwards")
        << abc << QPoint(1, 2) << QPoint(1, 2) << "" << keys({{Qt::Key_Up, shift}, {Qt::Key_Left, shift}}) << abc
        << QPoint(1, 2) << QPoint(0, 1) << "";
    QTest::newRow("Shift+Ctrl+End selects to the end")
        << abc << QPoint(0, 1) << QPoint(0, 1) << "" << keys({{Qt::Key_End, shift | ctrl}}) << abc << QPoint(0, 1)
        << QPoint(1, 3) << "";
    QTest::newRow("Ctrl+Home goes to the start")
        << abc << QPoint(1, 2) << QPoint(1, 2) << "" << keys({{Qt::Key_Home, ctrl}}) << abc << QPoint(0, 0)
        << QPoint(0, 0) << "";
    QTest::newRow("End and Home of a line") << abc << QPoint(1, 1) << QPoint(1, 1) << ""
                                            << keys({{Qt::Key_End, none}}) << abc << QPoint(1, 3) << QPoint(1, 3)
                                            << "";
    QTest::newRow("Home drops the selection") << abc << QPoint(1, 1) << QPoint(1, 2) << ""
                                              << keys({{Qt::Key_Home, none}}) << abc << QPoint(1, 0)
                                              << QPoint(1, 0) << "";
    QTest::newRow("Left drops the selection at its start")
        << abc << QPoint(1, 1) << QPoint(0, 2) << "" << keys({{Qt::Key_Left, none}}) << abc << QPoint(0, 2)
        << QPoint(0, 2) << "";
    QTest::newRow("Right drops the selection at its end")
        << abc << QPoint(1, 1) << QPoint(0, 2) << "" << keys({{Qt::Key_Right, none}}) << abc << QPoint(1, 1)
        << QPoint(1, 1) << "";
    QTest::newRow("Left at a line start goes to the line before")
        << abc << QPoint(1, 0) << QPoint(1, 0) << "" << keys({{Qt::Key_Left, none}}) << abc << QPoint(0, 3)
        << QPoint(0, 3) << "";
    QTest::newRow("Down keeps the column within a shorter line")
        << QStringList{"abcdef", "x"} << QPoint(0, 5) << QPoint(0, 5) << "" << keys({{Qt::Key_Down, none}})
        << QStringList{"abcdef", "x"} << QPoint(1, 1) << QPoint(1, 1) << "";
  }
  void editingKeys() {
    QFETCH(QStringList, lines);
    QFETCH(QPoint, anchor);
    QFETCH(QPoint, caret);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QStringList, after);
    QFETCH(QPoint, anchorAfter);
    QFETCH(QPoint, caretAfter);
    QFETCH(QString, clipboardAfter);
    auto view = MakeView(300, 200);
    std::vector<std::string> list;
    for (const QString& l : lines) list.push_back(l.toStdString());
    view->AppendLines(list);
    view->Select({anchor.x(), anchor.y()}, {caret.x(), caret.y()});
    QApplication::clipboard()->setText(clipboard);
    view->setFocus();
    keys.simulate(view.get());
    QStringList shown;
    for (int i = 0; i < view->LineCount(); ++i) shown << view->Line(i);
    QCOMPARE(shown, after);
    // The store holds what is shown (Save As writes it).
    QCOMPARE(QString::fromUtf8(view->store().Line(0).data(), static_cast<qsizetype>(view->store().Line(0).size())),
             after.value(0));
    // The anchor is the selection's end that is not the caret.
    const MonitorView::Position a =
        view->SelectionStart() == view->Caret() ? view->SelectionEnd() : view->SelectionStart();
    QCOMPARE(QPoint(view->Caret().line, view->Caret().column), caretAfter);
    QCOMPARE(QPoint(a.line, a.column), anchorAfter);
    QCOMPARE(view->HasSelection(), anchorAfter != caretAfter);
    QCOMPARE(QApplication::clipboard()->text(), clipboardAfter);
  }

  // Text beyond ASCII is typed as it comes, stored as UTF-8, and the caret
  // steps over a character of two UTF-16 units as one.
  void typedTextBeyondAsciiIsStoredAsUtf8() {
    auto view = MakeView(300, 200);
    view->AppendLines({"ab"});
    view->Select({0, 1}, {0, 1});
    view->setFocus();
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    for (const QString& text : {QString::fromUtf8("\xC3\xBC"), clef, QString::fromUtf8("\xE2\x82\xAC")}) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
      QApplication::sendEvent(view.get(), &press);
    }
    QCOMPARE(std::string(view->store().Line(0)), std::string("a\xC3\xBC\xF0\x9D\x84\x9E\xE2\x82\xAC" "b"));
    QCOMPARE(view->Caret().column, 5);
    QTest::keyClick(view.get(), Qt::Key_Left);
    QCOMPARE(view->Caret().column, 4);
    QTest::keyClick(view.get(), Qt::Key_Left);
    QCOMPARE(view->Caret().column, 2);  // before the pair, never inside it
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->SelectedText(), clef);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QCOMPARE(std::string(view->store().Line(0)), std::string("a\xC3\xBC\xE2\x82\xAC" "b"));
    QTest::keyClick(view.get(), Qt::Key_Delete);
    QCOMPARE(std::string(view->store().Line(0)), std::string("a\xC3\xBC" "b"));
    // Text composed by an input method comes in whole.
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf8("\xC3\xB1"));
    QApplication::sendEvent(view.get(), &composed);
    QCOMPARE(std::string(view->store().Line(0)), std::string("a\xC3\xBC\xC3\xB1" "b"));
    // A place set inside the pair stands for its start.
    view->AppendLines({clef.toStdString()});
    view->Select({1, 1}, {1, 1});
    QCOMPARE(view->Caret().column, 0);
  }

  // Lines that come while the user edits go to the end, and the view with
  // them; the caret stays in its line, also when the cap replaces the
  // oldest lines by its notice. Typing keeps the view where it is.
  void linesArrivingWhileEditingKeepTheCaret_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("at the end") << true;
    QTest::newRow("scrolled up") << false;
  }
  void linesArrivingWhileEditingKeepTheCaret() {
    QFETCH(bool, atEnd);
    auto view = MakeView(200, 120);
    view->AppendLines(Numbered(0, 100));
    const int line = atEnd ? 99 : 30;
    if (!atEnd) view->verticalScrollBar()->setValue(25);
    view->Select({line, 4}, {line, 4});
    view->setFocus();
    const int firstInView = view->FirstLineInView();
    QTest::keyClicks(view.get(), "X");
    QCOMPARE(view->AtEnd(), atEnd);
    if (!atEnd) QCOMPARE(view->FirstLineInView(), firstInView);
    view->AppendLines(Numbered(100, 50));
    QVERIFY(view->AtEnd());
    QTest::keyClicks(view.get(), "Y");
    view->ReplaceOldest(10, "### 10 older lines removed");
    QTest::keyClicks(view.get(), "Z");
    QCOMPARE(view->LineCount(), 141);
    QCOMPARE(view->Line(line - 9), QString("lineXYZ %1").arg(line));
    QCOMPARE(view->Caret().line, line - 9);
    QCOMPARE(view->Line(140), QString("line 149"));
    QVERIFY(view->AtEnd());
    QCOMPARE(view->LastLineInView(), 140);
  }

  // Undo and redo by the keys, with lines arriving and the cap removing the
  // oldest lines between the edits. The pane starts with l0..l4; a script
  // of commands: "at L C" (the caret), "type TEXT", "key NAME" (Return,
  // Backspace, Delete, Undo = Ctrl+Z, Redo = Ctrl+Shift+Z, RedoY = Ctrl+Y),
  // "append N" (lines n0, n1... arrive), "cap N" (the N oldest lines make
  // way for a notice), "clear". Then the lines and the caret.
  void undoAndRedoApplyAtTheirPlace_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QPoint>("caret");
    const QStringList base = {"l0", "l1", "l2", "l3", "l4"};
    QTest::newRow("typed characters are one step, lines arriving between")
        << QStringList{"at 1 1", "type ab", "append 2", "type c", "append 1", "key Undo"}
        << base + QStringList{"n0", "n1", "n2"} << QPoint(1, 1);
    QTest::newRow("typing elsewhere is another step")
        << QStringList{"at 1 1", "type a", "at 3 0", "type b", "key Undo"}
        << QStringList{"l0", "la1", "l2", "l3", "l4"} << QPoint(3, 0);
    QTest::newRow("redone at its place after lines arrived")
        << QStringList{"at 1 1", "type ab", "key Undo", "append 2", "key Redo"}
        << QStringList{"l0", "lab1", "l2", "l3", "l4", "n0", "n1"} << QPoint(1, 3);
    QTest::newRow("Ctrl+Y redoes") << QStringList{"at 1 1", "type x", "key Undo", "key RedoY"}
                                   << QStringList{"l0", "lx1", "l2", "l3", "l4"} << QPoint(1, 2);
    QTest::newRow("Return and the typing after it are steps of their own")
        << QStringList{"at 2 1", "key Return", "type x", "append 1", "key Undo", "key Undo"}
        << base + QStringList{"n0"} << QPoint(2, 1);
    QTest::newRow("Backspace across a line break undone")
        << QStringList{"at 2 0", "key Backspace", "append 1", "key Undo"} << base + QStringList{"n0"}
        << QPoint(2, 0);
    QTest::newRow("Delete undone, then redone") << QStringList{"at 0 0", "key Delete", "key Undo", "key Redo"}
                                                << QStringList{"0", "l1", "l2", "l3", "l4"} << QPoint(0, 0);
    QTest::newRow("the cap's removal before the edit moves it up")
        << QStringList{"at 3 1", "type x", "cap 2", "key Undo"} << QStringList{"### notice", "l2", "l3", "l4"}
        << QPoint(2, 1);
    QTest::newRow("a step the cap removed goes; an older one applies where its line went")
        << QStringList{"at 4 1", "type y", "at 0 1", "key Return", "cap 2", "key Undo"}
        << QStringList{"### notice", "l1", "l2", "l3", "l4"} << QPoint(4, 1);
    QTest::newRow("nothing is left to undo once the cap removed the edit")
        << QStringList{"at 1 1", "type x", "cap 3", "key Undo"} << QStringList{"### notice", "l3", "l4"}
        << QPoint(0, 0);
    QTest::newRow("redone after the cap removed older lines")
        << QStringList{"at 3 1", "type x", "key Undo", "cap 2", "append 1", "key Redo"}
        << QStringList{"### notice", "l2", "lx3", "l4", "n0"} << QPoint(2, 2);
    QTest::newRow("typing into an empty pane undone after lines arrived")
        << QStringList{"clear", "type hi", "append 2", "key Undo"} << QStringList{"n0", "n1"} << QPoint(0, 0);
    QTest::newRow("Clear empties the history") << QStringList{"at 1 1", "type x", "clear", "append 1", "key Undo"}
                                               << QStringList{"n0"} << QPoint(0, 0);
    QTest::newRow("a new edit drops what was undone")
        << QStringList{"at 1 1", "type x", "key Undo", "at 2 1", "type y", "key Redo"}
        << QStringList{"l0", "l1", "ly2", "l3", "l4"} << QPoint(2, 2);
  }
  void undoAndRedoApplyAtTheirPlace() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, lines);
    QFETCH(QPoint, caret);
    auto view = MakeView(300, 200);
    view->AppendLines({"l0", "l1", "l2", "l3", "l4"});
    view->setFocus();
    int arrived = 0;
    const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"Backspace", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
        {"Undo", {Qt::Key_Z, Qt::ControlModifier}},
        {"Redo", {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}},
        {"RedoY", {Qt::Key_Y, Qt::ControlModifier}},
    };
    for (const QString& command : script) {
      const QString verb = command.section(' ', 0, 0), rest = command.section(' ', 1);
      if (verb == "at") {
        view->Select({rest.section(' ', 0, 0).toInt(), rest.section(' ', 1).toInt()},
                     {rest.section(' ', 0, 0).toInt(), rest.section(' ', 1).toInt()});
      } else if (verb == "type") {
        QTest::keyClicks(view.get(), rest);
      } else if (verb == "key") {
        QVERIFY2(keys.count(rest), qPrintable(command));
        QTest::keyClick(view.get(), keys.at(rest).first, keys.at(rest).second);
      } else if (verb == "append") {
        std::vector<std::string> batch;
        for (int i = 0; i < rest.toInt(); ++i) batch.push_back("n" + std::to_string(arrived++));
        view->AppendLines(batch);
      } else if (verb == "cap") {
        view->ReplaceOldest(static_cast<size_t>(rest.toInt()), "### notice");
      } else if (verb == "clear") {
        view->clear();
      } else {
        QFAIL(qPrintable("unknown command " + command));
      }
    }
    QStringList shown;
    for (int i = 0; i < view->LineCount(); ++i) shown << view->Line(i);
    QCOMPARE(shown, lines);
    QCOMPARE(QPoint(view->Caret().line, view->Caret().column), caret);
    QVERIFY(!view->HasSelection());
  }

  // An undone cut selects its text again; Cut and Paste from the slots go
  // through the history like typing.
  void undoingACutSelectsItsTextAgain() {
    auto view = MakeView(300, 200);
    view->AppendLines({"abc", "def"});
    view->Select({0, 1}, {1, 2});
    view->cut();
    QCOMPARE(view->Text(), QString("af"));
    view->AppendLines({"new"});
    view->undo();
    QCOMPARE(view->Text(), QString("abc\ndef\nnew"));
    QCOMPARE(view->SelectedText(), QString("bc\nde"));
    QApplication::clipboard()->setText("X\nY");
    view->Select({2, 3}, {2, 3});
    view->paste();
    view->undo();
    QCOMPARE(view->Text(), QString("abc\ndef\nnew"));
    view->redo();
    QCOMPARE(view->Text(), QString("abc\ndef\nnewX\nY"));
    QVERIFY(view->CanUndo());
    QVERIFY(!view->CanRedo());
  }

  // The caret is drawn while the pane has the focus, at its place.
  void theCaretShowsWhileFocused() {
    auto view = MakeView(200, 120);
    view->AppendLines({"", ""});
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    const int row = view->fontMetrics().height();
    const auto inkAt = [&](int line) {
      // Anything not the background in the empty line's first pixels.
      const QImage image = view->viewport()->grab().toImage();
      const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
      for (int y = kMargin + line * row; y < kMargin + (line + 1) * row; ++y) {
        for (int x = 0; x < kMargin + 3; ++x) {
          if (image.pixel(x, y) != background) return true;
        }
      }
      return false;
    };
    view->clearFocus();
    view->Select({1, 0}, {1, 0});
    QVERIFY(!inkAt(1));
    view->setFocus();
    QVERIFY(view->hasFocus());
    QVERIFY(inkAt(1));
    QVERIFY(!inkAt(0));
  }

  // New lines always bring the view to the end, also when the user had
  // scrolled up (older lines are read with Pause); the keys and the wheel
  // scroll as in a text field.
  void appendingAlwaysShowsTheNewestLine() {
    auto view = MakeView(200, 120);
    view->AppendLines(Numbered(0, 200));
    QVERIFY(view->AtEnd());
    QCOMPARE(view->LastLineInView(), 199);
    QVERIFY(view->FirstLineInView() > 0);

    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->FirstLineInView(), 0);
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    const int paged = view->FirstLineInView();
    QVERIFY(paged > 1);
    // A page down takes the caret along by as many lines.
    QCOMPARE(view->Caret().line, paged);
    // Ctrl+Down and Ctrl+Up scroll by a line and leave the caret.
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(view->FirstLineInView(), paged + 1);
    QTest::keyClick(view.get(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(view->FirstLineInView(), paged);
    QCOMPARE(view->Caret().line, paged);
    // Down moves the caret a line; the view stays until the caret goes
    // onto a line not wholly in view (the last, cut off at the bottom, or
    // the one below it), then scrolls by one line.
    const int lastInView = view->LastLineInView();
    int presses = 0;
    while (view->FirstLineInView() == paged && presses < 100) {
      QTest::keyClick(view.get(), Qt::Key_Down);
      ++presses;
      QCOMPARE(view->Caret().line, paged + presses);
    }
    QCOMPARE(view->FirstLineInView(), paged + 1);
    QVERIFY2(view->Caret().line == lastInView || view->Caret().line == lastInView + 1,
             qPrintable(QString("%1, %2").arg(view->Caret().line).arg(lastInView)));
    QTest::keyClick(view.get(), Qt::Key_Up);
    QCOMPARE(view->Caret().line, paged + presses - 1);
    QCOMPARE(view->FirstLineInView(), paged + 1);
    view->verticalScrollBar()->setValue(paged);
    // The wheel scrolls by lines, and back.
    const QPoint middle = view->viewport()->rect().center();
    QWheelEvent down(middle, view->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    QVERIFY(view->FirstLineInView() > paged);
    QWheelEvent up(middle, view->viewport()->mapToGlobal(middle), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QCOMPARE(view->FirstLineInView(), paged);
    view->AppendLines(Numbered(200, 50));
    QVERIFY(view->AtEnd());
    QCOMPARE(view->LastLineInView(), 249);

    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(!view->AtEnd());
    view->AppendLines(Numbered(250, 50));
    QVERIFY(view->AtEnd());
    QCOMPARE(view->LastLineInView(), 299);
    QCOMPARE(view->Line(view->LastLineInView()), QString("line 299"));
  }

  // The cap replaces the oldest lines by its notice: a view scrolled up
  // keeps showing the same line, a selection keeps its text, and a view at
  // the end stays there.
  void removingTheOldestKeepsWhatIsInView_data() {
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("scrolled up") << false;
    QTest::newRow("at the end") << true;
  }
  void removingTheOldestKeepsWhatIsInView() {
    QFETCH(bool, atEnd);
    auto view = MakeView(200, 120);
    view->AppendLines(Numbered(0, 100));
    view->Select({60, 0}, {61, 4});
    if (!atEnd) view->verticalScrollBar()->setValue(50);
    const QString selected = view->SelectedText();
    view->ReplaceOldest(40, "### 40 older lines removed");
    QCOMPARE(view->LineCount(), 61);
    QCOMPARE(view->Line(0), QString("### 40 older lines removed"));
    QCOMPARE(view->Line(1), QString("line 40"));
    QCOMPARE(view->SelectedText(), selected);
    if (atEnd) {
      QVERIFY(view->AtEnd());
      QCOMPARE(view->Line(view->LastLineInView()), QString("line 99"));
    } else {
      QCOMPARE(view->Line(view->FirstLineInView()), QString("line 50"));
    }
    // A selection in what went is gone, up to the line the notice takes.
    view->Select({5, 0}, {19, 2});
    view->ReplaceOldest(20, "### 59 older lines removed");
    QVERIFY(!view->HasSelection());
    QCOMPARE(view->Line(0), QString("### 59 older lines removed"));
    QCOMPARE(view->Line(1), QString("line 59"));
    view->clear();
    QCOMPARE(view->LineCount(), 0);
    QCOMPARE(view->Text(), QString());
  }
};

QTEST_MAIN(MonitorViewTest)
#include "monitor_view_test.moc"
