#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <thread>

#include "midi/midi_bytes.h"
#include "monitor/received_sysex.h"
#include "monitor/syx_file.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "support/form_rig.h"
#include "ui/file_dialog.h"

using namespace quillon;
using namespace std::chrono_literals;

namespace {

// A saved log as the program writes it: its lines, written here with LF,
// end in CR LF on Windows, and the text is in the ANSI code page there.
std::string AsSaved(std::string lines) {
#ifdef _WIN32
  for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 2)) lines.insert(at, 1, '\r');
#endif
  return platform::Utf8ToAnsi(lines);
}

}  // namespace

// The monitor panes' context menus, through the real window (offscreen)
// with the loopback and temporary settings.
class MonitorMenuTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;

  static QStringList Lines(MonitorView* pane) {
    return pane->LineCount() == 0 ? QStringList() : pane->Text().split(QLatin1Char('\n'));
  }
  static QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      texts << QString(a->text()).remove('&') + (a->shortcut().isEmpty() ? QString() : " " + a->shortcut().toString()) +
                   (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : QString());
    }
    return texts;
  }
  // Feeds received short messages through the window's queue and shows them.
  static void Receive(TForm3& monitor, IncomingQueue& queue, std::initializer_list<std::array<uint8_t, 3>> messages,
                      int port = 0) {
    for (const auto& m : messages) queue.Push(ShortEntry(port, m[0], m[1], m[2]));
    while (monitor.DrainIncoming()) {
    }
  }
  static void ReceiveSysEx(IncomingQueue& queue, std::vector<uint8_t> bytes, int port = 0) {
    TMemoryStream stream;
    stream.Write(bytes.data(), bytes.size());
    queue.Push(SysExEntry(port, stream));
  }
  static void AnswerSaveWith(const QString& path, QStringList* titles = nullptr) {
    FileDialog::SetExecuteHook([path, titles](FileDialog& d) {
      if (titles) *titles << d.Title + " " + d.Filter;
      d.FileName = path;
      return true;
    });
  }

 private slots:
  void initTestCase() {
    testing::UseLoopbackOnly();
    QVERIFY(places_.Use());
  }
  void cleanupTestCase() {
    FileDialog::SetExecuteHook({});
    testing::EndDriver();
  }
  void init() {
    places_.Settings().clear();
    errors_.clear();
  }
  void cleanup() { QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n'))); }

  void menusHoldTheirEntriesInOrder() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    const QStringList common1 = {"Undo Ctrl+Z",       "Redo Ctrl+Shift+Z", "Cut Ctrl+X",     "Copy Ctrl+C",
                                 "Paste Ctrl+V",      "Select All Ctrl+A", "Find... Ctrl+F", "Find Next F3",
                                 "Clear Ctrl+L",      "Save As... Ctrl+S"};
    const QStringList common2 = {"Pause Ctrl+P [ ]", "Show Timestamps Ctrl+T [ ]", "Decode RPN/NRPN [ ]", "Show"};
    QCOMPARE(MenuTexts(monitor.ReceivePane()->menu()), common1 + QStringList{"Save Received SysEx..."} + common2);
    QCOMPARE(MenuTexts(monitor.SendPane()->menu()), common1 + common2);
    for (MonitorPane* pane : {monitor.ReceivePane(), monitor.SendPane()}) {
      QCOMPARE(MenuTexts(pane->showMenu),
               QStringList({"Notes [x]", "Controllers [x]", "Program Changes [x]", "Pitch Bend and Pressure [x]",
                            "System Exclusive [x]", "Clock and Real-Time [x]"}));
      QCOMPARE(pane->pane()->contextMenuPolicy(), Qt::CustomContextMenu);
      // A text field's entries, then the separator before Find...
      QStringList layout;
      for (QAction* a : pane->menu()->actions().mid(0, 9)) layout << (a->isSeparator() ? "-" : QString(a->text()).remove('&'));
      QCOMPARE(layout, QStringList({"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All", "-"}));
      QCOMPARE(pane->redoAction->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                                                    QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    }
  }

  // When the menu opens, Undo and Redo are enabled while there is something
  // to undo or redo, Cut with a selection, Paste with text on the
  // clipboard; Copy and Select All always. Steps: "select" (a line),
  // "clip" (text on the clipboard), "type", "undo", "redo", "clear".
  void editEntriesAreEnabledAsInATextField_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("enabled");  // Undo, Redo, Cut, Copy, Paste, Select All: 1 or 0
    QTest::newRow("nothing done") << QStringList{} << "000101";
    QTest::newRow("a selection, text on the clipboard") << QStringList{"select", "clip"} << "001111";
    QTest::newRow("typed") << QStringList{"type"} << "100101";
    QTest::newRow("typed, undone") << QStringList{"type", "undo"} << "010101";
    QTest::newRow("typed, undone, redone") << QStringList{"type", "undo", "redo"} << "100101";
    QTest::newRow("typed, cleared") << QStringList{"select", "type", "clear"} << "000101";
  }
  void editEntriesAreEnabledAsInATextField() {
    QFETCH(QStringList, steps);
    QFETCH(QString, enabled);
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.LogSent(0, 0x90, 60, 1, "Note ON");
    MonitorPane* pane = monitor.SendPane();
    QApplication::clipboard()->clear();
    monitor.Memo2->setFocus();
    for (const QString& step : steps) {
      if (step == "select") monitor.Memo2->Select({0, 0}, {0, 4});
      if (step == "clip") QApplication::clipboard()->setText("x");
      if (step == "type") QTest::keyClicks(monitor.Memo2, "ab");
      if (step == "undo") QTest::keyClick(monitor.Memo2, Qt::Key_Z, Qt::ControlModifier);
      if (step == "redo") QTest::keyClick(monitor.Memo2, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      if (step == "clear") pane->clearAction->trigger();
    }
    pane->menu()->popup(monitor.Memo2->mapToGlobal(QPoint(10, 10)));
    QString shown;
    for (QAction* a : {pane->undoAction, pane->redoAction, pane->cutAction, pane->copyAction, pane->pasteAction,
                       pane->selectAllAction}) {
      shown += a->isEnabled() ? '1' : '0';
    }
    pane->menu()->hide();
    QCOMPARE(shown, enabled);
  }

  // Cut, Paste, Undo and Redo from the menu (and Undo and Redo by their
  // keys, which the window leaves to the pane) act on the pane while lines
  // arrive and the cap removes the oldest ones.
  void editEntriesActOnThePaneWhileLinesArrive() {
    places_.Settings().setValue("MonitorMaxLines", 20);
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&monitor));
    MonitorPane* pane = monitor.SendPane();
    int logged = 0;
    const auto log = [&](int count) {
      for (int i = 0; i < count; ++i, ++logged) monitor.LogSent(0, 0xB0, 7, 1, QString("c%1").arg(logged));
    };
    const auto line = [](int i) {
      return QString::fromStdString(FormatMessageLine(0, 0xB0, 7, 1, "c" + std::to_string(i)));
    };
    const auto choose = [&](QAction* entry) {
      pane->menu()->popup(monitor.Memo2->mapToGlobal(QPoint(10, 10)));
      const bool enabled = entry->isEnabled();
      entry->trigger();
      pane->menu()->hide();
      return enabled;
    };
    // Past the cap of 20 lines, three go for the notice: c3..c20 follow it.
    log(21);
    QCOMPARE(Lines(monitor.Memo2).size(), 19);
    monitor.Memo2->setFocus();
    // "[#0] " cut from the line of c15 and pasted at the end of c16's.
    monitor.Memo2->Select({13, 0}, {13, 5});
    QVERIFY(choose(pane->cutAction));
    QCOMPARE(QApplication::clipboard()->text(), QString("[#0] "));
    log(1);
    const int end = static_cast<int>(line(16).size());
    monitor.Memo2->Select({14, end}, {14, end});
    QVERIFY(choose(pane->pasteAction));
    QCOMPARE(Lines(monitor.Memo2)[13], line(15).mid(5));
    QCOMPARE(Lines(monitor.Memo2)[14], line(16) + "[#0] ");
    // The cap again: the edited lines move up by three.
    log(2);
    QStringList lines = Lines(monitor.Memo2);
    QVERIFY2(lines[0].startsWith("### 6 older"), qPrintable(lines[0]));
    QCOMPARE(lines[11], line(16) + "[#0] ");
    QVERIFY(choose(pane->undoAction));
    QCOMPARE(Lines(monitor.Memo2)[11], line(16));
    QTest::keyClick(monitor.Memo2, Qt::Key_Z, Qt::ControlModifier);
    const QStringList before = lines.mid(0, 10) + QStringList({line(15), line(16)}) + lines.mid(12);
    QCOMPARE(Lines(monitor.Memo2), before);
    QCOMPARE(monitor.Memo2->SelectedText(), QString("[#0] "));
    QCOMPARE(Lines(monitor.Memo2).last(), line(logged - 1));
    QVERIFY(!choose(pane->undoAction));
    QTest::keyClick(monitor.Memo2, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Lines(monitor.Memo2)[10], line(15).mid(5));
    QVERIFY(choose(pane->redoAction));
    QCOMPARE(Lines(monitor.Memo2), lines);
  }

  // The window's keys act on the pane with the focus, the receive pane
  // when neither has it.
  void keysActOnTheFocusedPane() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&monitor));
    monitor.LogSent(0, 0x90, 60, 1, "Note ON");
    monitor.Memo2->setFocus();
    QTest::keyClick(monitor.Memo2, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(monitor.SendPane()->paused());
    QVERIFY(!monitor.ReceivePane()->paused());
    QTest::keyClick(monitor.Memo2, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(Lines(monitor.Memo2).isEmpty());
    QCOMPARE(Lines(monitor.Memo1).size(), 4);

    monitor.Memo2->clearFocus();
    monitor.setFocus();
    QTest::keyClick(&monitor, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(monitor.ReceivePane()->timestampsAction->isChecked());
    QVERIFY(!monitor.SendPane()->timestampsAction->isChecked());
    QTest::keyClick(&monitor, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(Lines(monitor.Memo1).isEmpty());
  }

  // With the focus in a pane the window's Ctrl+C and Ctrl+A act on it,
  // before the pane would take the keys as typing; other keys edit it.
  void windowKeysWinOverEditingInTheFocusedPane() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&monitor));
    monitor.LogSent(0, 0x90, 60, 1, "Note ON");
    monitor.LogSent(0, 0x80, 60, 0, "Note OFF");
    const QStringList sent = Lines(monitor.Memo2);
    const QStringList received = Lines(monitor.Memo1);
    monitor.Memo2->setFocus();
    QSignalSpy selectAll(monitor.SendPane()->selectAllAction, &QAction::triggered);
    QSignalSpy copy(monitor.SendPane()->copyAction, &QAction::triggered);
    QTest::keyClick(monitor.Memo2, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectAll.count(), 1);
    QCOMPARE(monitor.Memo2->SelectedText(), sent.join('\n'));
    QVERIFY(!monitor.Memo1->HasSelection());
    QApplication::clipboard()->clear();
    QTest::keyClick(monitor.Memo2, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(copy.count(), 1);
    QCOMPARE(QApplication::clipboard()->text(), sent.join('\n'));
    QCOMPARE(Lines(monitor.Memo2), sent);
    // Typed text replaces the selection; the other pane keeps its lines.
    QTest::keyClicks(monitor.Memo2, "note");
    QCOMPARE(Lines(monitor.Memo2), QStringList{"note"});
    QCOMPARE(Lines(monitor.Memo1), received);
  }

  // Save As writes the lines as the user edited them.
  void saveAsWritesTheEditedLines() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.LogSent(1, 0xB0, 7, 100, "Volume");
    monitor.LogSent(1, 0xC0, 5, 0, "Program");
    monitor.Memo2->setFocus();
    monitor.Memo2->Select({0, 0}, {0, 0});
    QTest::keyClicks(monitor.Memo2, "before: ");
    QTest::keyClick(monitor.Memo2, Qt::Key_End);
    QTest::keyClick(monitor.Memo2, Qt::Key_Return);
    QTest::keyClicks(monitor.Memo2, "after");
    QTest::keyClick(monitor.Memo2, Qt::Key_Right);  // to the next line's start
    QTest::keyClick(monitor.Memo2, Qt::Key_Delete);
    const QString path = places_.WorkFile("edited.txt");
    AnswerSaveWith(path);
    monitor.SendPane()->saveAsAction->trigger();
    FileDialog::SetExecuteHook({});
    QCOMPARE(platform::ReadWholeFile(path.toStdString()),
             AsSaved("before: [#1] B0 07 64 (Volume)\nafter\n#1] C0 05 00 (Program)\n"));
  }

  // A pane whose user deleted the cap's notice loses no line uncounted:
  // the next notice counts every line that went.
  void anEditedPaneKeepsItsCountOfRemovedLines() {
    places_.Settings().setValue("MonitorMaxLines", 100);
    IncomingQueue queue;
    TForm3 monitor(queue);
    const auto name = [](int i) { return "c" + std::to_string(i); };
    int logged = 0;
    for (; logged < 150; ++logged) monitor.LogSent(0, 0xB0, 7, 1, QString::fromStdString(name(logged)));
    QVERIFY(Lines(monitor.Memo2)[0].startsWith("###"));
    monitor.Memo2->Select({0, 0}, {1, 0});
    monitor.Memo2->InsertText({});
    QVERIFY(!Lines(monitor.Memo2)[0].startsWith("###"));
    for (; logged < 300; ++logged) monitor.LogSent(0, 0xB0, 7, 1, QString::fromStdString(name(logged)));
    const QStringList lines = Lines(monitor.Memo2);
    QRegularExpressionMatch notice = QRegularExpression("^### (\\d+) older lines removed").match(lines[0]);
    QVERIFY2(notice.hasMatch(), qPrintable(lines[0]));
    const int removed = notice.captured(1).toInt();
    QCOMPARE(lines[1], QString::fromStdString(FormatMessageLine(0, 0xB0, 7, 1, name(removed))));
    QCOMPARE(lines.size() - 1, logged - removed);
  }

  // Clear empties the pane, what waits while paused and the SysEx kept.
  void clearEmptiesThePaneAndWhatWaits() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.ReceivePane()->pauseAction->trigger();
    Receive(monitor, queue, {{0x90, 60, 1}});
    ReceiveSysEx(queue, {0xF0, 0x01, 0xF7});
    while (monitor.DrainIncoming()) {
    }
    QCOMPARE(monitor.ReceivePane()->waiting(), size_t{2});
    monitor.ReceivePane()->clearAction->trigger();
    QVERIFY(Lines(monitor.Memo1).isEmpty());
    QCOMPARE(monitor.ReceivePane()->waiting(), size_t{0});
    QVERIFY(monitor.ReceivePane()->receivedSysEx().empty());
    monitor.ReceivePane()->pauseAction->trigger();
    QCoreApplication::processEvents();
    QVERIFY(Lines(monitor.Memo1).isEmpty());
  }

  // Save As writes the lines as shown plus what waits; a failed save names
  // the file and says why.
  void saveAsWritesTheLinesAndReportsFailure() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.LogSent(1, 0xB0, 7, 100, "Volume \xC3\xA9");
    monitor.SendPane()->pauseAction->trigger();
    monitor.LogSent(1, 0xC0, 5, 0, "Program");
    monitor.LogNotSent(2, "busy");
    const QString path = places_.WorkFile("log.txt");
    QStringList titles;
    AnswerSaveWith(path, &titles);
    monitor.SendPane()->saveAsAction->trigger();
    QCOMPARE(titles, QStringList{"Save Monitor Log Text|*.txt"});
    const std::string expected =
        AsSaved("[#1] B0 07 64 (Volume \xC3\xA9)\n[#1] C0 05 00 (Program)\n### Not sent to [#2]: busy\n");
    QCOMPARE(platform::ReadWholeFile(path.toStdString()), expected);
    QCOMPARE(Lines(monitor.Memo2).size(), 1);  // still paused

    AnswerSaveWith(places_.WorkFile("no such folder/log.txt"));
    monitor.SendPane()->saveAsAction->trigger();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("log.txt") && errors_[0].size() > QString("log.txt").size() + 10,
             qPrintable(errors_[0]));
    errors_.clear();
    FileDialog::SetExecuteHook({});
  }

  void findIsCaseInsensitiveAndWraps() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    Receive(monitor, queue, {{0x90, 60, 1}, {0xB0, 7, 1}, {0x90, 61, 1}});
    monitor.ReceivePane()->findAction->trigger();
    QVERIFY(monitor.FindDialog->isVisible());
    monitor.FindText->setText("note on");
    auto* next = monitor.FindDialog->findChild<QPushButton*>("FindNextButton");
    const auto selectedLine = [&] { return monitor.Memo1->SelectionEnd().line; };
    next->click();
    QCOMPARE(monitor.Memo1->SelectedText(), QString("Note ON"));
    QCOMPARE(selectedLine(), 4);
    monitor.ReceivePane()->findNextAction->trigger();
    QCOMPARE(selectedLine(), 6);
    monitor.ReceivePane()->findNextAction->trigger();
    QCOMPARE(selectedLine(), 4);  // around from the beginning
    QCOMPARE(places_.Settings().value("MonitorFindText").toString(), QString("note on"));
    // Absent text leaves the selection where it was.
    monitor.FindText->setText("pitch");
    next->click();
    QCOMPARE(selectedLine(), 4);
  }

  // A flood through the loopback while the receive pane is paused: the
  // pane does not grow, the caption counts what waits, and on resume every
  // message shows in order.
  void pauseKeepsAFloodAndResumeShowsItInOrder() {
    testing::OpenWindows windows;
    TForm1& form1 = *windows.form;
    TForm3& monitor = *windows.monitor;
    const int in = form1.lbxInputDevices->count() - 1;
    form1.lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    const int welcome = monitor.Memo1->LineCount();
    monitor.ReceivePane()->pauseAction->trigger();
    monitor.SendPane()->pauseAction->trigger();
    QCOMPARE(monitor.windowTitle(), QString("MIDI Monitor (paused, 0 waiting)"));

    auto port = testing::OpenLoopbackOutput();
    constexpr int kMessages = 5000;
    std::thread flood([&] {
      for (int i = 0; i < kMessages; ++i) {
        const uint32_t m = midi::PackShortMessage(0xB0, static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i & 0x7F));
        while (port->ShortMsg(m) != midi::MMSYSERR_NOERROR) std::this_thread::yield();
      }
    });
    for (int i = 0; i < 10; ++i) monitor.LogSent(0, 0x90, static_cast<uint8_t>(i), 1, "Note ON");
    QTRY_COMPARE_WITH_TIMEOUT(monitor.windowTitle(), QString("MIDI Monitor (paused, %1 waiting)").arg(kMessages + 10),
                              60000);
    flood.join();
    port->Close();
    QCOMPARE(monitor.Memo1->LineCount(), welcome);
    QVERIFY(Lines(monitor.Memo2).isEmpty());

    monitor.ReceivePane()->pauseAction->trigger();
    QCOMPARE(monitor.windowTitle(), QString("MIDI Monitor (paused, 10 waiting)"));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Memo1->LineCount(), welcome + kMessages, 60000);
    const QStringList lines = Lines(monitor.Memo1).mid(welcome);
    for (int i = 0; i < kMessages; ++i) {
      const auto d1 = static_cast<uint8_t>(i >> 7), d2 = static_cast<uint8_t>(i & 0x7F);
      QCOMPARE(lines[i], QString::fromStdString(FormatMessageLine(in, 0xB0, d1, d2, "Controller")));
    }
    monitor.SendPane()->pauseAction->trigger();
    QCOMPARE(monitor.windowTitle(), QString("MIDI Monitor"));
    QTRY_COMPARE(Lines(monitor.Memo2).size(), 10);
    QCOMPARE(Lines(monitor.Memo2).last(), QString("[#0] 90 09 01 (Note ON)"));
  }

  // Time stamps are the driver's arrival times, not the time the pane was
  // drawn, and they begin every line while on.
  void timestampsAreTimesOfArrival() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.ReceivePane()->timestampsAction->trigger();
    monitor.SendPane()->timestampsAction->trigger();
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      IncomingEntry e = ShortEntry(0, 0x90, static_cast<uint8_t>(60 + i), 1);
      e.arrived = now - 3s + i * 1100ms;
      queue.Push(std::move(e));
    }
    while (monitor.DrainIncoming()) {
    }
    monitor.LogSent(0, 0x80, 60, 0, "Note OFF");
    const QRegularExpression stamp("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) \\[#0\\] ");
    const auto msOf = [&](const QString& line) {
      const auto m = stamp.match(line);
      if (!m.hasMatch()) return -1;
      return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000 +
             m.captured(4).toInt();
    };
    const QStringList received = Lines(monitor.Memo1).mid(4);
    QCOMPARE(received.size(), 3);
    const int sentAt = msOf(Lines(monitor.Memo2).value(0));
    QVERIFY2(sentAt >= 0, qPrintable(Lines(monitor.Memo2).value(0)));
    int previous = -1;
    for (const QString& line : received) {
      const int at = msOf(line);
      QVERIFY2(at >= 0, qPrintable(line));
      QVERIFY(at > previous);
      previous = at;
    }
    // About 1.1 s apart and 3 s before sending, whatever the day.
    const auto apart = [](int a, int b) { return ((b - a) % 86'400'000 + 86'400'000) % 86'400'000; };
    QVERIFY(std::abs(apart(msOf(received[0]), msOf(received[1])) - 1100) <= 2);
    QVERIFY(std::abs(apart(msOf(received[0]), sentAt) - 3000) < 1000);
    // Turned off, new lines have none.
    monitor.SendPane()->timestampsAction->trigger();
    monitor.LogSent(0, 0x80, 60, 0, "Note OFF");
    QCOMPARE(Lines(monitor.Memo2).last(), QString("[#0] 80 3C 00 (Note OFF)"));
  }

  // Each unchecked kind hides its messages only, in the pane it belongs to.
  void eachFilterHidesItsKindOnly_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("Notes") << 0 << QStringList{"80", "90"};
    QTest::newRow("Controllers") << 1 << QStringList{"B0"};
    QTest::newRow("Program Changes") << 2 << QStringList{"C0"};
    QTest::newRow("Pitch Bend and Pressure") << 3 << QStringList{"A0", "D0", "E0"};
    QTest::newRow("System Exclusive") << 4 << QStringList{"F0"};
    QTest::newRow("Clock and Real-Time") << 5 << QStringList{"F8", "FA", "FC", "FE"};
  }
  void eachFilterHidesItsKindOnly() {
    QFETCH(int, kind);
    QFETCH(QStringList, hidden);
    IncomingQueue queue;
    TForm3 monitor(queue);
    const std::vector<std::array<uint8_t, 3>> messages = {
        {0x80, 60, 0}, {0x90, 60, 1}, {0xA0, 60, 5}, {0xB0, 1, 2}, {0xC0, 3, 0}, {0xD0, 4, 0},
        {0xE0, 0, 64}, {0xF2, 1, 2}, {0xF8, 0, 0},  {0xFA, 0, 0}, {0xFC, 0, 0}, {0xFE, 0, 0}};
    const auto feed = [&] {
      for (const auto& m : messages) {
        queue.Push(ShortEntry(0, m[0], m[1], m[2]));
        monitor.LogSent(0, m[0], m[1], m[2], "x");
      }
      ReceiveSysEx(queue, {0xF0, 0x7E, 0xF7});
      while (monitor.DrainIncoming()) {
      }
    };
    const auto statuses = [](MonitorView* pane) {
      QStringList out;
      for (const QString& l : Lines(pane)) {
        if (l.startsWith("[#0] ")) out << l.mid(5, 2);
      }
      out.removeDuplicates();
      return out;
    };
    feed();
    const QStringList before = statuses(monitor.Memo1);
    QCOMPARE(before, QStringList({"80", "90", "A0", "B0", "C0", "D0", "E0", "F2", "F8", "FA", "FC", "(3"}));
    monitor.ReceivePane()->showActions[static_cast<size_t>(kind)]->trigger();
    monitor.SendPane()->showActions[static_cast<size_t>(kind)]->trigger();
    const int linesBefore = monitor.Memo1->LineCount();
    const int sentBefore = monitor.Memo2->LineCount();
    feed();
    QStringList expected = before;
    if (kind == 4) hidden = QStringList{"(3"};
    QStringList shown;
    for (const QString& l : Lines(monitor.Memo1).mid(linesBefore)) {
      if (l.startsWith("[#0] ")) shown << l.mid(5, 2);
    }
    shown.removeDuplicates();
    for (const QString& h : hidden) expected.removeAll(h);
    QCOMPARE(shown, expected);
    QStringList sent;
    for (const QString& l : Lines(monitor.Memo2).mid(sentBefore)) sent << l.mid(5, 2);
    // A sent Active Sensing has its line; a received one has none.
    QStringList sentExpected = {"80", "90", "A0", "B0", "C0", "D0", "E0", "F2", "F8", "FA", "FC", "FE"};
    for (const QString& h : hidden) sentExpected.removeAll(h);
    QCOMPARE(sent, sentExpected);
    // The lines shown before stay.
    QCOMPARE(Lines(monitor.Memo1).mid(0, linesBefore).mid(4, 3), Lines(monitor.Memo1).mid(4, 3));
  }

  // With decoding on, a decoded line follows the raw line that completes a
  // setting, received or sent, at once; a 38 adds the 14-bit line; an
  // incomplete setting gives none.
  void parametersAreDecoded_data() {
    QTest::addColumn<QList<QList<int>>>("messages");  // port, status, data1, data2
    QTest::addColumn<QStringList>("decoded");
    QTest::newRow("NRPN with 38") << QList<QList<int>>{{0, 0xB0, 99, 7}, {0, 0xB0, 98, 0x68}, {0, 0xB0, 6, 0x40},
                                                      {0, 0xB0, 38, 0x40}, {0, 0x90, 1, 1}}
                                  << QStringList{"[#0] NRPN $0768 (1000) = 64, channel 1",
                                                 "[#0] NRPN $0768 (1000) = 8256 ($2040), channel 1"};
    QTest::newRow("RPN without 38")
        << QList<QList<int>>{{1, 0xB2, 101, 0}, {1, 0xB2, 100, 0}, {1, 0xB2, 6, 2}, {1, 0x92, 60, 1}}
        << QStringList{"[#1] RPN $0000 (0) = 2, channel 3"};
    QTest::newRow("interleaved channels")
        << QList<QList<int>>{{0, 0xB0, 99, 1}, {0, 0xB1, 101, 0}, {0, 0xB0, 98, 2}, {0, 0xB1, 100, 1},
                             {0, 0xB1, 6, 64}, {0, 0xB0, 6, 5}, {0, 0xB0, 38, 1}, {0, 0xB1, 38, 0}}
        << QStringList{"[#0] RPN $0001 (1) = 64, channel 2", "[#0] NRPN $0102 (130) = 5, channel 1",
                       "[#0] NRPN $0102 (130) = 641 ($0281), channel 1",
                       "[#0] RPN $0001 (1) = 8192 ($2000), channel 2"};
    QTest::newRow("incomplete") << QList<QList<int>>{{0, 0xB0, 99, 1}, {0, 0xB0, 98, 2}, {0, 0x90, 1, 1}}
                                << QStringList{};
  }
  void parametersAreDecoded() {
    QFETCH(QList<QList<int>>, messages);
    QFETCH(QStringList, decoded);
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.ReceivePane()->decodeAction->trigger();
    monitor.SendPane()->decodeAction->trigger();
    QStringList raw;
    for (const auto& m : messages) {
      const auto st = static_cast<uint8_t>(m[1]), d1 = static_cast<uint8_t>(m[2]), d2 = static_cast<uint8_t>(m[3]);
      queue.Push(ShortEntry(m[0], st, d1, d2));
      monitor.LogSent(m[0], st, d1, d2, std::string(MessageName(st, d2)).c_str());
      raw << QString::fromStdString(FormatMessageLine(m[0], st, d1, d2, MessageName(st, d2)));
    }
    while (monitor.DrainIncoming()) {
    }
    for (MonitorView* pane : {monitor.Memo1, monitor.Memo2}) {
      const QStringList lines = Lines(pane).mid(pane == monitor.Memo1 ? 4 : 0);
      QStringList rawShown, decodedShown;
      for (const QString& l : lines) (l.contains("RPN $") ? decodedShown : rawShown) << l;
      QCOMPARE(rawShown, raw);
      QCOMPARE(decodedShown, decoded);
      // Each decoded line right after the raw line that completed it: a
      // data entry 6 for the 7-bit value, a 38 for the 14-bit one.
      for (const QString& d : decoded) {
        const int at = lines.indexOf(d);
        QVERIFY(at > 0);
        const QString controller = d.contains("($") ? "26" : "06";
        QVERIFY2(QRegularExpression("^\\[#\\d+\\] B. " + controller + " ").match(lines[at - 1]).hasMatch(),
                 qPrintable(lines[at - 1]));
      }
    }
  }

  // Decoding starts off; once on, the value shows the moment its data
  // entry does, with nothing waiting for a 38 that may never come.
  void decodingIsOffUntilTurnedOnThenImmediate() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    QVERIFY(!monitor.ReceivePane()->decodeAction->isChecked());
    QVERIFY(!monitor.SendPane()->decodeAction->isChecked());
    for (int d1 : {99, 98, 6, 38}) monitor.LogSent(0, 0xB0, static_cast<uint8_t>(d1), 1, "c");
    QCOMPARE(Lines(monitor.Memo2).size(), 4);
    monitor.SendPane()->decodeAction->trigger();
    monitor.LogSent(0, 0xB0, 99, 0, "c");
    monitor.LogSent(0, 0xB0, 98, 1, "c");
    monitor.LogSent(0, 0xB0, 6, 9, "c");
    QCOMPARE(Lines(monitor.Memo2).mid(4), QStringList({"[#0] B0 63 00 (c)", "[#0] B0 62 01 (c)", "[#0] B0 06 09 (c)",
                                                        "[#0] NRPN $0001 (1) = 9, channel 1"}));
    // Nothing is added later by a timer.
    QTest::qWait(120);
    QCOMPARE(Lines(monitor.Memo2).size(), 8);
  }

  void settingsAreRestoredAtStart() {
    {
      IncomingQueue queue;
      TForm3 monitor(queue);
      monitor.ReceivePane()->timestampsAction->trigger();
      monitor.ReceivePane()->showActions[5]->trigger();
      monitor.SendPane()->decodeAction->trigger();
      monitor.SendPane()->showActions[0]->trigger();
      monitor.SendPane()->showActions[3]->trigger();
      monitor.SendPane()->pauseAction->trigger();
      monitor.ReceivePane()->findAction->trigger();
      monitor.FindText->setText("Clock");
      monitor.FindDialog->findChild<QPushButton*>("FindNextButton")->click();
    }
    QCOMPARE(places_.Settings().value("MonitorReceiveShownKinds").toInt(), 0x1F);
    QCOMPARE(places_.Settings().value("MonitorSendShownKinds").toInt(), 0x36);
    // Pause as an earlier version stored it.
    places_.Settings().setValue("MonitorSendPaused", 1);
    IncomingQueue queue;
    TForm3 monitor(queue);
    QVERIFY(monitor.ReceivePane()->timestampsAction->isChecked());
    QVERIFY(!monitor.SendPane()->timestampsAction->isChecked());
    QVERIFY(!monitor.ReceivePane()->decodeAction->isChecked());
    QVERIFY(monitor.SendPane()->decodeAction->isChecked());
    QVERIFY(!monitor.ReceivePane()->showActions[5]->isChecked());
    QVERIFY(!monitor.SendPane()->showActions[0]->isChecked());
    QVERIFY(monitor.SendPane()->showActions[1]->isChecked());
    QVERIFY(!monitor.SendPane()->showActions[3]->isChecked());
    // Pause is not restored: the monitor opens receiving.
    QVERIFY(!monitor.SendPane()->paused());
    QVERIFY(!monitor.ReceivePane()->paused());
    QCOMPARE(monitor.windowTitle(), QString("MIDI Monitor"));
    // The restored filter is in force.
    Receive(monitor, queue, {{0xF8, 0, 0}, {0x90, 1, 1}});
    QCOMPARE(Lines(monitor.Memo1).size(), 5);
    monitor.ReceivePane()->findAction->trigger();
    QCOMPARE(monitor.FindText->text(), QString("Clock"));
  }

  // Every SysEx message received since the start or the last Clear goes to
  // one .syx file, in order, also while paused; blocks of one message are
  // joined.
  void receivedSysExIsSavedToAFile() {
    testing::OpenWindows windows;
    TForm1& form1 = *windows.form;
    TForm3& monitor = *windows.monitor;
    const int in = form1.lbxInputDevices->count() - 1;
    form1.lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    const int out = form1.lbxOutputDevices->count() - 1;
    form1.lbxOutputDevices->item(out)->setCheckState(Qt::Checked);
    const std::vector<SysExMessage> sent = {{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7},
                                            {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}};
    QVERIFY(MidiOutput().SendSysEx(out, "F0 01 02 03 04 F7") == 0);
    QTRY_VERIFY(monitor.ReceivePane()->receivedSysEx().size() == 1);
    monitor.ReceivePane()->clearAction->trigger();
    QVERIFY(monitor.ReceivePane()->receivedSysEx().empty());
    MidiOutput().SendSysEx(out, "F0 7E 00 06 01 F7");
    monitor.ReceivePane()->pauseAction->trigger();
    MidiOutput().Send(out, 0x90, 60, 1);
    MidiOutput().SendSysEx(out, "F0 43 10 4C 00 00 7E 00 F7");
    QTRY_COMPARE(monitor.ReceivePane()->waiting(), size_t{3});
    // A message in two blocks.
    IncomingQueue& queue = form1.IncomingLines();
    ReceiveSysEx(queue, {0xF0, 0x11, 0x22});
    ReceiveSysEx(queue, {0x33, 0xF7});
    while (monitor.DrainIncoming()) {
    }
    const QString path = places_.WorkFile("received.syx");
    QStringList titles;
    AnswerSaveWith(path, &titles);
    monitor.ReceivePane()->saveSysExAction->trigger();
    QCOMPARE(titles, QStringList{"Save Received SysEx SysEx|*.syx"});
    std::vector<SysExMessage> expected = sent;
    expected.push_back({0xF0, 0x11, 0x22, 0x33, 0xF7});
    QCOMPARE(ReadSysExFile(path.toStdString()), expected);

    // Nothing received: said so, no file.
    monitor.ReceivePane()->clearAction->trigger();
    titles.clear();
    monitor.ReceivePane()->saveSysExAction->trigger();
    QVERIFY(titles.isEmpty());
    QCOMPARE(errors_.size(), 1);
    QVERIFY(errors_[0].contains("No SysEx"));
    errors_.clear();
    FileDialog::SetExecuteHook({});
  }

  // The received SysEx is kept within a budget of bytes (a setting; 0 for
  // none): past it the oldest messages go, the newest stay whole and in
  // order, and saving them says so in the receive pane (not in a message
  // box).
  void receivedSysExKeepsItsBudget_data() {
    QTest::addColumn<int>("budget");  // -1: not set
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("firstKept");
    QTest::addColumn<QString>("notice");
    // Ten messages of 10 bytes, each with what keeping it costs besides.
    const int ten = 10 * (10 + static_cast<int>(ReceivedSysExStore::kOverheadPerMessage));
    const QList<int> twelve(12, 10);
    QTest::newRow("past the budget") << ten << twelve << 2
                                     << QString("### 2 older SysEx messages (20 bytes) were dropped to keep the "
                                                "received SysEx within %1 bytes; the file holds the newest 10")
                                            .arg(ten);
    QTest::newRow("no limit") << 0 << twelve << 0 << QString();
    QTest::newRow("not set") << -1 << QList<int>(100, 1000) << 0 << QString();
    QTest::newRow("one larger than the budget")
        << ten << QList<int>{10, 10, ten} << 2
        << QString("### 2 older SysEx messages (20 bytes) were dropped to keep the received SysEx within %1 bytes; "
                   "the file holds the newest 1")
               .arg(ten);
  }
  void receivedSysExKeepsItsBudget() {
    QFETCH(int, budget);
    QFETCH(QList<int>, sizes);
    QFETCH(int, firstKept);
    QFETCH(QString, notice);
    if (budget >= 0) places_.Settings().setValue("MonitorSysExMaxBytes", budget);
    IncomingQueue queue;
    TForm3 monitor(queue);
    std::vector<SysExMessage> received;
    for (int i = 0; i < sizes.size(); ++i) {
      SysExMessage m(static_cast<size_t>(sizes[i]), static_cast<uint8_t>(i & 0x7F));
      m.front() = 0xF0;
      m.back() = 0xF7;
      received.push_back(m);
      ReceiveSysEx(queue, m);
    }
    while (monitor.DrainIncoming()) {
    }
    places_.Settings().remove("MonitorSysExMaxBytes");
    const QString path = places_.WorkFile("budget.syx");
    AnswerSaveWith(path);
    monitor.ReceivePane()->saveSysExAction->trigger();
    FileDialog::SetExecuteHook({});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const std::vector<SysExMessage> expected(received.begin() + firstKept, received.end());
    QCOMPARE(ReadSysExFile(path.toStdString()), expected);
    const QString last = Lines(monitor.Memo1).last();
    if (notice.isEmpty()) {
      QVERIFY2(!last.startsWith("###"), qPrintable(last));
    } else {
      QCOMPARE(last, notice);
    }
  }

  // Past its cap a pane drops its oldest lines in blocks, and its first
  // line counts what went.
  void thePaneKeepsItsLineCap() {
    places_.Settings().setValue("MonitorMaxLines", 100);
    IncomingQueue queue;
    TForm3 monitor(queue);
    for (int i = 0; i < 250; ++i) monitor.LogSent(0, 0xB0, 7, static_cast<uint8_t>(i & 0x7F), "c");
    const QStringList lines = Lines(monitor.Memo2);
    QVERIFY(lines.size() <= 101);
    const int removed = 250 - (lines.size() - 1);
    QCOMPARE(lines[0], QString("### %1 older lines removed (save the log to keep everything)").arg(removed));
    QCOMPARE(lines.last(), QString::fromStdString(FormatMessageLine(0, 0xB0, 7, 249 & 0x7F, "c")));
    QCOMPARE(lines[1], QString::fromStdString(FormatMessageLine(0, 0xB0, 7, static_cast<uint8_t>(removed & 0x7F), "c")));
    monitor.SendPane()->clearAction->trigger();
    monitor.LogSent(0, 0xB0, 7, 1, "c");
    QCOMPARE(Lines(monitor.Memo2).size(), 1);
  }
};

QTEST_MAIN(MonitorMenuTest)
#include "monitor_menu_test.moc"
