/*
 * Tests the main window from its first start to the end of the whole program: layout, menus,
 * stored settings, opening and saving tables, MIDI notifications and quitting. Most cases prepare
 * settings or files, build a TForm1 that reads them, act on it and look at its public members. The
 * destructor writes the settings, so tests of stored values put the form in a block and read the
 * values after it. File dialogs are recorded and answered from a queue that must be filled before
 * the command runs. Messages to the user gather in errors_.
 */
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusTipEvent>
#include <QtTest>
#include <memory>
#include <limits>
#include <mutex>
#include <optional>

#include "ui/app_settings.h"
#include "ui/error_report.h"
#include "app/main_form.h"
#include "app/program.h"
#include "midi/midi_ports.h"
#include "support/form_rig.h"
#include "monitor/monitor_form.h"
#include "tools/nrpn_calc_form.h"

using namespace quillon;

// Starts the main window in a temporary working folder with temporary
// settings, never the user's.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // Hands out the work folder and the settings of the tests. The settings stay the same store
  // within a test, so what one form writes at its end is what the next form reads.
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  // Holds the dialogs in the order they opened. A reference into this list is good until the next
  // dialog is added, which may move the entries.
  QList<FileDialog> dialogsShown_;
  QStringList dialogAnswers_;  // the file chosen by each dialog, "" = cancel

  static QString Caption(const QString& file) { return "Quillon [" + file + "]"; }

 private slots:
  void initTestCase() {
    // The MIDI ports of these tests: the loopback alone.
    testing::UseLoopbackOnly();
    // Must succeed before a form is built, because a form reads and writes the settings in use.
    QVERIFY(places_.Use());
    testing::ScriptFileDialogs(dialogsShown_, dialogAnswers_);
  }

  void cleanupTestCase() { testing::EndDriver(); }

  // Runs before each data row as well, so the cases of one test share no files, settings or unused
  // answers.
  void init() {
    QVERIFY(places_.NewWorkFolder());
    places_.Settings().clear();
    errors_.clear();
    dialogsShown_.clear();
    dialogAnswers_.clear();
  }

  void firstStartUsesTheDesign() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), Caption("gm_ccvals.csv"));
    QCOMPARE(form.pos(), QPoint(229, 180));
    // The client area below the menu bar: the controls and the status bar.
    QCOMPARE(form.Client->size(), QSize(902, 699));
    // QRect::bottom() is the last row inside the rectangle, so the status bar starts one below it.
    QCOMPARE(form.StatusBar->geometry(), QRect(0, form.Client->geometry().bottom() + 1, 902, 22));
    // 721 is the client area of 699 plus the status bar of 22. The rest of the window's height is
    // the menu bar above the client area.
    QCOMPARE(form.Client->y() + 721, form.height());
    QCOMPARE(form.StringGrid1->geometry(), QRect(8, 8, 597, 576));
    QCOMPARE(form.lbxOutputDevices->geometry(), QRect(622, 195, 200, 135));
    QCOMPARE(form.ComboBoxCCch->geometry(), QRect(773, 447, 44, 21));
    QCOMPARE(form.Panel1->geometry(), QRect(8, 590, 888, 103));
    QCOMPARE(form.LabelHelpText->geometry(), QRect(622, 376, 250, 57));
    QCOMPARE(form.EditSysExRaw->text(), QString("F0 00 20 04 00 00 F7"));
    QCOMPARE(form.ComboBoxCCch->count(), 16);
    QCOMPARE(form.ComboBoxCCch->itemText(0), QString("1 "));
    QCOMPARE(form.ComboBoxCCch->itemText(15), QString("16"));
    // The entries show program numbers from 1, so index 127, the value sent for the last program,
    // reads 128.
    QCOMPARE(form.ComboBoxPrgmChange->itemText(127), QString("128 - Gunshot"));
    // No table file here: the 129 empty design rows, one zero record each.
    QCOMPARE(form.StringGrid1->RowCount(), 129);
    QCOMPARE(form.sg_items.size(), size_t(129));
    // Row 0, the header, has its record as well, so index and row number agree throughout
    // sg_items.
    for (const t_sg_item& item : form.sg_items) QCOMPARE(item.max, 0);
    QVERIFY(errors_.isEmpty());
  }

  // The designed entries keep their places; entries beyond them follow
  // them, in every menu.
  void menusCarryTheirEntriesInOrderWithTheirShortcuts() {
    TForm1 form;
    // One flat list in the order of the menu bar: the entries of File down to "Quit", then those
    // of Tools. A separator stands as "-" with an empty shortcut, the same form the loop below
    // gives it.
    const QList<QPair<QString, QKeySequence>> expected = {
        {"Open CC Table...", QKeySequence("Ctrl+O")},
        {"Save CC Table...", QKeySequence("Ctrl+S")},
        {"Save as C #define...", QKeySequence()},
        {"Import Device Map...", QKeySequence("Ctrl+Shift+O")},
        {"Export Device Map...", QKeySequence()},
        {"-", QKeySequence()},
        {"Quit", QKeySequence("Ctrl+Q")},
        {"NRPN Calculator", QKeySequence("Ctrl+R")},
        {"Monitor Window", QKeySequence("Ctrl+M")},
        {"-", QKeySequence()},
        {"Send all CCs", QKeySequence("Ctrl+A")},
        {"Send MIDI-OX Text File", QKeySequence()},
        {"Send SysEx File...", QKeySequence()},
        {"Verify Table...", QKeySequence("Ctrl+E")},
        {"Send RPN Null", QKeySequence()},
        {"Full Keyboard Access", QKeySequence()},
        {"Link Test...", QKeySequence()},
    };
    QList<QPair<QString, QKeySequence>> found;
    QStringList menus;
    for (QAction* top : form.menuBar()->actions()) {
      // The texts as shown, without the accelerators' marks.
      menus << QString(top->text()).remove('&');
      for (QAction* a : top->menu()->actions()) {
        found.append({a->isSeparator() ? "-" : QString(a->text()).remove('&'), a->shortcut()});
      }
    }
    QCOMPARE(menus, QStringList({"File", "Tools"}));
    QCOMPARE(found, expected);
  }

  void shortcutsRunTheirCommands() {
    TForm1 form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // With no answer queued the dialog is cancelled at once, so the key press returns and the next
    // shortcut can be tried.
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogsShown_.size(), 1);
    QCOMPARE(dialogsShown_[0].Title, QString("Open CC list file:"));
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogsShown_.size(), 2);
    QCOMPARE(dialogsShown_[1].Title, QString("Save CC list file:"));
  }

  void statusBarShowsHints() {
    TForm1 form;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The hint follows an enter event, sent here directly so that the real pointer's place does
    // not matter.
    QCoreApplication::sendEvent(form.lbxOutputDevices, &enter);
    QCOMPARE(form.StatusBar->currentMessage(), QString("Select MIDI output device(s) to send data to"));
    QCoreApplication::sendEvent(form.StringGrid1, &enter);
    QVERIFY(form.StatusBar->currentMessage().startsWith("CC#, RPN# or NRPN#: $XX or $XXXX = hex value"));
    // Does what Qt does when the pointer rests on a menu entry: it sends a status tip event to the
    // given object, and the window puts the text into its status bar.
    form.SendAllCCs1->showStatusText(form.menuBar());
    QCOMPARE(form.StatusBar->currentMessage(), QString("Send all CCs in list to MIDI out"));
    // The grid shows its hint in the status bar only, not as a pop-up.
    QVERIFY(form.StringGrid1->toolTip().isEmpty());
  }

  void settingsAreWrittenAtTheEndAndRestored() {
    {
      // The block ends the form's life, which is when its place, height and table name are
      // written.
      TForm1 form;
      form.move(40, 60);
      form.resize(1100, form.height() - 100);
      form.CurrentTableFile = "some/table.csv";
    }
    QSettings s = places_.Settings();
    QCOMPARE(s.value("MainFormTop").toInt(), 60);
    QCOMPARE(s.value("MainFormLeft").toInt(), 40);
    const int height = s.value("MainFormHeight").toInt();
    // The stored height includes the menu bar and the window's frame. 621 pixels of client area
    // and status bar are left after the resize, so the value lies above that, and below 721 as
    // long as menu bar and frame take less than 100.
    QVERIFY(height > 721 - 100 && height < 721);
    QCOMPARE(s.value("LastCCtable").toString(), QString("some/table.csv"));

    TForm1 again;
    QCoreApplication::processEvents();  // the frame is known once shown
    QCOMPARE(again.pos(), QPoint(40, 60));
    QCOMPARE(again.frameGeometry().height(), height);
    QCOMPARE(again.width(), 902);  // the width is never restored
    QCOMPARE(again.windowTitle(), Caption("some/table.csv"));
    // The grid follows the bottom edge; the keyboard panel moves with it.
    QCOMPARE(again.StringGrid1->geometry(), QRect(8, 8, 597, 476));
    QCOMPARE(again.Panel1->geometry(), QRect(8, 490, 888, 103));
    QCOMPARE(again.lbxInputDevices->geometry(), QRect(622, 26, 200, 136));
  }

  // A stored place is applied when the window's top edge can be grabbed on
  // a screen, else the window opens at its design place. A stored height is
  // kept when the window is usable at it (menu bar, the parts around the
  // grid, the grid's header and three rows) and it fits the screen; any
  // other gives the design height. What is applied is what the end writes
  // back.
  void storedPlacementIsAppliedOnlyWhereTheWindowCanBeReached_data() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint design(229, 180);
    // The smallest int marks "not stored", because 0 and negative numbers are stored values under
    // test.
    const int kAbsent = std::numeric_limits<int>::min();
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("storedHeight");  // kAbsent: not stored
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<int>("appliedHeight");  // 0: the design height
    QTest::newRow("on the screen") << 40 << 60 << 600 << QPoint(40, 60) << 600;
    QTest::newRow("left beyond every screen") << 99999 << 60 << 600 << design << 600;
    QTest::newRow("left before every screen") << -99999 << 60 << kAbsent << design << 0;
    QTest::newRow("top below every screen") << 40 << 99999 << kAbsent << design << 0;
    QTest::newRow("top above every screen") << 40 << -5 + screen.top() << kAbsent << design << 0;
    QTest::newRow("only the left stored, off the screens") << 99999 << kAbsent << kAbsent << design << 0;
    // The window is 902 wide, so with this left edge its last 64 columns lie on the screen. That
    // is the least that counts as reachable; the next case has 63 and falls back to the design
    // place.
    QTest::newRow("64 pixels of the top edge on the screen")
        << screen.left() + 64 - 902 << 60 << kAbsent << QPoint(screen.left() + 64 - 902, 60) << 0;
    QTest::newRow("63 pixels of the top edge on the screen") << screen.left() + 63 - 902 << 60 << kAbsent << design << 0;
    // QRect::right() is the last column on the screen, so the columns from right - 63 to right are
    // again 64.
    QTest::newRow("near the screen's right edge") << screen.right() - 63 << 60 << kAbsent
                                                  << QPoint(screen.right() - 63, 60) << 0;
    // A height below the design height but above the usable one is kept. The following cases of 5,
    // 0 and -5 are too small and get the design height, while the place is still applied.
    QTest::newRow("300 pixels") << 40 << 60 << 300 << QPoint(40, 60) << 300;
    QTest::newRow("5 pixels") << 40 << 60 << 5 << QPoint(40, 60) << 0;
    QTest::newRow("0") << 40 << 60 << 0 << QPoint(40, 60) << 0;
    QTest::newRow("-5") << 40 << 60 << -5 << QPoint(40, 60) << 0;
    // The limit itself is allowed: a window exactly as high as the screen's free area fits, one
    // pixel more does not.
    QTest::newRow("the screen's height") << 40 << 60 << screen.height() << QPoint(40, 60) << screen.height();
    QTest::newRow("taller than the screen") << 40 << 60 << screen.height() + 1 << QPoint(40, 60) << 0;
  }

  void storedPlacementIsAppliedOnlyWhereTheWindowCanBeReached() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, storedHeight);
    QFETCH(QPoint, place);
    QFETCH(int, appliedHeight);
    const int kAbsent = std::numeric_limits<int>::min();
    int designHeight = 0;
    int usableHeight = 0;
    {
      // Measures the design height on this system, since menu bar and frame differ between
      // platforms. The settings are empty at this point, so nothing but the design applies.
      TForm1 first;
      QCoreApplication::processEvents();
      designHeight = first.frameGeometry().height();
      // The grid's frame, header and three rows of 21 pixels.
      usableHeight = designHeight - first.StringGrid1->height() + 2 + 21 + 3 * 21;
    }
    QVERIFY2(usableHeight < 300 && designHeight <= QGuiApplication::primaryScreen()->availableGeometry().height(),
             "the cases assume a usable height below 300 and a screen that holds the design height");
    // The measuring form has written its own place and height on the way out. They would stand in
    // for the values a case leaves absent.
    places_.Settings().clear();
    {
      QSettings s = places_.Settings();
      if (left != kAbsent) s.setValue("MainFormLeft", left);
      if (top != kAbsent) s.setValue("MainFormTop", top);
      if (storedHeight != kAbsent) s.setValue("MainFormHeight", storedHeight);
    }
    // 0 in the data stands for the measured design height, which is not yet known when the rows
    // are built.
    const int expected = appliedHeight == 0 ? designHeight : appliedHeight;
    {
      TForm1 form;
      QCoreApplication::processEvents();  // the stored height is applied once the frame is known
      QCOMPARE(form.pos(), place);
      QCOMPARE(form.frameGeometry().height(), expected);
    }
    QSettings s = places_.Settings();
    // A refused value is replaced in the settings by the one applied, so a place off the screens
    // does not come back at the next start.
    QCOMPARE(QPoint(s.value("MainFormLeft").toInt(), s.value("MainFormTop").toInt()), place);
    QCOMPARE(s.value("MainFormHeight").toInt(), expected);
  }

  // Just below the usable height the design height is taken; at it, the
  // stored one.
  void usableHeightIsTheLeastKept() {
    int designHeight = 0;
    int usableHeight = 0;
    {
      TForm1 first;
      QCoreApplication::processEvents();
      designHeight = first.frameGeometry().height();
      usableHeight = designHeight - first.StringGrid1->height() + 2 + 21 + 3 * 21;
    }
    for (const int stored : {usableHeight - 1, usableHeight}) {
      // Written anew in each pass, because the form before it has stored its own height when it
      // was destroyed.
      places_.Settings().setValue("MainFormHeight", stored);
      TForm1 form;
      QCoreApplication::processEvents();
      // One pixel below the limit falls back to the design height and not to the limit, so a
      // stored height is either kept as it is or dropped.
      QCOMPARE(form.frameGeometry().height(), stored == usableHeight ? usableHeight : designHeight);
      // The grid shows its header and three rows.
      if (stored == usableHeight) QCOMPARE(form.StringGrid1->height(), 2 + 21 + 3 * 21);
    }
  }

  void valuesOfAnotherTypeLeaveTheDefaults() {
    {
      QSettings s = places_.Settings();
      // Text that is no number and lists where one value belongs. Each is passed over, and the
      // form starts as if the setting were missing.
      s.setValue("MainFormTop", "high");
      s.setValue("MainFormLeft", QStringList({"1", "2"}));
      s.setValue("LastCCtable", QStringList({"a", "b"}));
    }
    TForm1 form;
    QCOMPARE(form.pos(), QPoint(229, 180));
    QCOMPARE(form.windowTitle(), Caption("gm_ccvals.csv"));
  }

  // A setting of the program's table (platform/settings_layout.h) is read
  // only as its kind; other names are read as before.
  void settingsAreReadOnlyAsTheirKind() {
    {
      QSettings s = places_.Settings();
      s.setValue("MainFormTop", 60);
      s.setValue("MainFormLeft", "40");  // a number's text where a number belongs
      s.setValue("LastCCtable", "12");
      s.setValue("Other", 7);
    }
    const AppSettings settings;
    QCOMPARE(settings.ReadInt("MainFormTop"), std::optional<int>(60));
    QCOMPARE(settings.ReadString("MainFormTop"), std::optional<QString>());
    // MainFormLeft is known as a number, so it is not given out as text even though the stored
    // value is text.
    QCOMPARE(settings.ReadString("MainFormLeft"), std::optional<QString>());
    // The text "12" could be converted, but LastCCtable is known as text, so reading it as a
    // number gives nothing.
    QCOMPARE(settings.ReadInt("LastCCtable"), std::optional<int>());
    QCOMPARE(settings.ReadString("LastCCtable"), std::optional<QString>("12"));
    // "Other" is not in the program's table of settings, so no kind is demanded of it.
    QCOMPARE(settings.ReadInt("Other"), std::optional<int>(7));
  }

  void lastTableAloneIsReopened() {
    QVERIFY(places_.WriteFile("mine.csv",
                              "Send,Number,Name,Value,Edit,Max,Help,\r\nNRPN,$0768,\"Filter Cutoff\",64,Track,127,,\r\n"
                              "CC,7,Volume,100,Track,127,,\r\n"));
    // The place and height are not stored, which must not keep the table from being opened. The
    // form starts at its design place with this file.
    places_.Settings().setValue("LastCCtable", places_.WorkFile("mine.csv"));
    TForm1 form;
    QCOMPARE(form.pos(), QPoint(229, 180));
    QCOMPARE(form.windowTitle(), Caption(places_.WorkFile("mine.csv")));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
    QCOMPARE(form.sg_items.size(), size_t(3));
    QCOMPARE(form.sg_items[1].send_type, st_nrpn);
    // $0768 is hexadecimal: 7 * 256 + 6 * 16 + 8 = 1896.
    QCOMPARE(form.sg_items[1].param_nr, 1896);
    QCOMPARE(form.sg_items[1].scaled_value, 50);
    QCOMPARE(form.StringGrid1->Row(), 1);
    QCOMPARE(form.StringGrid1->Col(), 3);
    QCOMPARE(form.ActiveRow, 1);
    QCOMPARE(form.StringGrid1->model()->headerData(2, Qt::Horizontal).toString(), QString("Name"));
    // The table opened at the start is also what the Open dialog proposes, so the dialog begins at
    // the file in use.
    QCOMPARE(form.OpenDialog1.FileName, places_.WorkFile("mine.csv"));
  }

  // The message shows under the caption that names the table.
  void brokenTableAtStartIsReportedAndTheProgramGoesOn() {
    QVERIFY(places_.WriteFile("gm_ccvals.csv", "only a header line\r\n"));
    QStringList captions;
    // Takes the place of the recorder for the time the form is built. At the moment of the message
    // it notes the caption of Form1, so a caption set later would show as a different text here.
    SetErrorSink([&](const QString& m) {
      errors_ << m;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "Form1") captions << w->windowTitle();
      }
    });
    TForm1 form;
    // Puts the recorder back. The sink above refers to the local list of captions and must not be
    // called once this function has ended.
    errors_.Listen();
    QCOMPARE(captions, QStringList{Caption("gm_ccvals.csv")});
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("gm_ccvals.csv") && errors_[0].contains("holds 1 line"), qPrintable(errors_[0]));
    // The broken file leaves the 129 empty design rows in place, the same as when no file is
    // there.
    QCOMPARE(form.StringGrid1->RowCount(), 129);
    QCOMPARE(form.sg_items.size(), size_t(129));
    QCOMPARE(form.windowTitle(), Caption("gm_ccvals.csv"));
  }

  // A stored table name that is no readable file is treated like a missing
  // file: no error, the empty design rows, the caption names it.
  void tableNameThatIsNoFileIsLikeAMissingOne_data() {
    QTest::addColumn<QString>("stored");
    // Stored as relative names, which are looked up in the working folder made for this case.
    QTest::newRow("a folder") << "tables";
    QTest::newRow("the working folder") << ".";
    // On Windows a link is a shortcut: a file of its own, not the folder.
#ifndef _WIN32
    QTest::newRow("a link to a folder") << "link";
#endif
  }

  void tableNameThatIsNoFileIsLikeAMissingOne() {
    QFETCH(QString, stored);
    QVERIFY(QDir(places_.WorkFolder()).mkdir("tables"));
#ifndef _WIN32
    // The link points to the folder "tables", so a check of the name alone would take it for a
    // file.
    QVERIFY(QFile::link(places_.WorkFile("tables"), places_.WorkFile("link")));
#endif
    places_.Settings().setValue("LastCCtable", stored);
    TForm1 form;
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(form.windowTitle(), Caption(stored));
    QCOMPARE(form.StringGrid1->RowCount(), 129);
    QCOMPARE(form.sg_items.size(), size_t(129));
    QCOMPARE(form.CurrentTableFile, stored);
  }

  void openLoadsTheChosenTable() {
    // The first line is the header whatever it holds, so the single field "h" is enough, and the
    // two lines after it become rows 1 and 2.
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\nCC,2,Breath,6,Track,,,\r\n"));
    TForm1 form;
    dialogAnswers_ << places_.WorkFile("a.csv");
    form.BtnOpenFileClick();
    QCOMPARE(dialogsShown_.size(), 1);
    const FileDialog& d = dialogsShown_[0];
    QCOMPARE(d.kind, FileDialog::Open);
    QCOMPARE(d.Title, QString("Open CC list file:"));
    QCOMPARE(d.Filter, QString("CSV|*.csv|TEXT|*.txt"));
    QCOMPARE(d.QtNameFilters(), QStringList({"CSV (*.csv)", "TEXT (*.txt)"}));
    QCOMPARE(d.FilterIndex, 1);
    QCOMPARE(d.DefaultExt, QString("*.csv"));
    QCOMPARE(d.FileName, QString("gm_ccvals.csv"));  // the start-up proposal
    QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
    QCOMPARE(form.windowTitle(), Caption(places_.WorkFile("a.csv")));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
    QCOMPARE(form.sg_items.size(), size_t(3));
    QCOMPARE(form.sg_items[2].value, 6);
    QCOMPARE(form.ActiveRow, 1);
    // Loading asks for a repaint of the grid and does not wait for it, so the request is still
    // open here.
    QVERIFY(form.RepaintPending);

    // Cancelling changes nothing.
    form.BtnOpenFileClick();
    QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
  }

  void failedOpenChangesNothing() {
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    QVERIFY(places_.WriteFile("short.csv", "h\r\n"));
    TForm1 form;
    dialogAnswers_ << places_.WorkFile("a.csv");
    form.BtnOpenFileClick();
    // The two ways to fail: a file that cannot be read, and one that can be read but holds no row
    // below its header.
    for (const QString& name : {QString("missing.csv"), QString("short.csv")}) {
      dialogAnswers_ << places_.WorkFile(name);
      form.BtnOpenFileClick();
      QCOMPARE(errors_.size(), 1);
      // takeFirst() empties the list again, so the check for exactly one error also holds in the
      // second pass.
      QVERIFY2(errors_.takeFirst().contains(places_.WorkFile(name)), qPrintable(name));
      QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
      QCOMPARE(form.windowTitle(), Caption(places_.WorkFile("a.csv")));
      QCOMPARE(form.StringGrid1->RowCount(), 2);
      QCOMPARE(form.StringGrid1->Model()->CellText(2, 1), QString("Mod"));
      QCOMPARE(form.sg_items.size(), size_t(2));
    }
  }

  void saveWritesTheGridAndProposesTheOpenedTable() {
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    TForm1 form;
    // Answers for three dialogs in turn: the Open, the first Save, and a cancel for the second
    // Save.
    dialogAnswers_ << places_.WorkFile("a.csv") << places_.WorkFile("b.csv") << "";
    form.BtnOpenFileClick();
    form.StringGrid1->Model()->SetCellText(2, 1, "Modulation Wheel");
    form.BtnSaveFileClick();
    const FileDialog& d = dialogsShown_[1];
    QCOMPARE(d.kind, FileDialog::Save);
    QCOMPARE(d.Title, QString("Save CC list file:"));
    QCOMPARE(d.FilterIndex, 1);
    QCOMPARE(d.DefaultExt, QString("*.csv"));
    QCOMPARE(d.FileName, places_.WorkFile("a.csv"));
    // Rows are written with seven cells, each followed by a comma, so the short header "h" is
    // filled up with six empty ones. The name gets quotes because it contains a space.
    QCOMPARE(places_.ReadFile("b.csv"), QByteArray("h,,,,,,,\r\nCC,1,\"Modulation Wheel\",5,Track,,,\r\n"));
    QCOMPARE(form.CurrentTableFile, places_.WorkFile("b.csv"));
    QCOMPARE(form.windowTitle(), Caption(places_.WorkFile("b.csv")));
    // The next save proposes the table last opened, not the one saved.
    form.BtnSaveFileClick();
    // Saving changes the caption and CurrentTableFile to b.csv but leaves the dialog's proposal at
    // a.csv.
    QCOMPARE(dialogsShown_[2].FileName, places_.WorkFile("a.csv"));
  }

  // A refused Open leaves the proposals of Save and Open at the table in
  // the grid; nothing is written over the refused file.
  void refusedOpenLeavesTheProposalsAtTheCurrentTable_data() {
    QTest::addColumn<bool>("openedFirst");
    QTest::newRow("after the start-up table") << false;
    QTest::newRow("after an Open") << true;
  }

  void refusedOpenLeavesTheProposalsAtTheCurrentTable() {
    QFETCH(bool, openedFirst);
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    QVERIFY(places_.WriteFile("notes.csv", "just a note\r\n"));
    TForm1 form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Without an Open the current table is the default name, though no such file exists in the
    // work folder.
    const QString current = openedFirst ? places_.WorkFile("a.csv") : QString("gm_ccvals.csv");
    if (openedFirst) {
      dialogAnswers_ << places_.WorkFile("a.csv");
      form.BtnOpenFileClick();
    }
    // Drops the dialog of the preparing Open, so the indexes below are the same in both cases.
    dialogsShown_.clear();
    // The refused file, then a cancel each for the Save and the second Open, which are opened for
    // their proposals.
    dialogAnswers_ << places_.WorkFile("notes.csv") << "" << "";
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(errors_.size(), 1);
    QCOMPARE(form.CurrentTableFile, current);
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogsShown_.size(), 3);
    QCOMPARE(dialogsShown_[1].kind, FileDialog::Save);
    // If the refused name had stayed here, accepting the Save dialog would overwrite the user's
    // notes with the table.
    QCOMPARE(dialogsShown_[1].FileName, current);
    QCOMPARE(dialogsShown_[2].kind, FileDialog::Open);
    QCOMPARE(dialogsShown_[2].FileName, current);
    QCOMPARE(places_.ReadFile("notes.csv"), QByteArray("just a note\r\n"));
  }

  // A save that fails keeps the caption, CurrentTableFile and so the
  // LastCCtable written at the end: the next start opens the table that
  // was being edited.
  void failedSaveChangesNeitherCaptionNorLastTable_data() {
    // Both targets fail on writing: the first has no folder to lie in, the second is itself a
    // folder, made at the start of the test.
    QTest::addColumn<QString>("target");
    QTest::newRow("a missing folder") << "no/such/folder/t.csv";
    QTest::newRow("a folder's name") << "tables";
  }

  void failedSaveChangesNeitherCaptionNorLastTable() {
    QFETCH(QString, target);
    QVERIFY(QDir(places_.WorkFolder()).mkdir("tables"));
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    {
      TForm1 form;
      dialogAnswers_ << places_.WorkFile("a.csv") << places_.WorkFile(target);
      form.BtnOpenFileClick();
      form.BtnSaveFileClick();
      QCOMPARE(errors_.size(), 1);
      QVERIFY2(errors_[0].contains(places_.WorkFile(target)), qPrintable(errors_[0]));
      QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
      QCOMPARE(form.windowTitle(), Caption(places_.WorkFile("a.csv")));
    }
    // Read after the form is gone, as its destructor writes the value. A failed target stored here
    // would make the next start look for a table that was not saved.
    QCOMPARE(places_.Settings().value("LastCCtable").toString(), places_.WorkFile("a.csv"));
  }

  // The same failure with no table opened before, so the message has to come from the save alone.
  void failedSaveIsReported() {
    TForm1 form;
    dialogAnswers_ << places_.WorkFile("no/such/folder/t.csv");
    form.BtnSaveFileClick();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(places_.WorkFile("no/such/folder/t.csv")), qPrintable(errors_[0]));
  }

  void portNotificationsArriveAsEventsThatChangeNothing() {
    {
      TForm1 form;
      const QString caption = form.windowTitle();
      // Atomic, because the driver may call the handler from a thread other than the one that
      // reads the count.
      std::atomic<int> received{0};
      MidiInput().OnMidiData = [&](int, uint8_t, uint8_t, uint8_t) { ++received; };
      // The input is opened before the output sends, so no message goes out while nobody listens.
      MidiInput().Open(0);
      MidiOutput().Open(0);
      for (int i = 0; i < 100; ++i) MidiOutput().Send(0, 0x90, 60, 64);
      // 0x40 has its high bit clear and so is a data byte, not a status byte. The refusal stays
      // with the MIDI side and must not turn into a message to the user, as the last check of this
      // test confirms.
      MidiOutput().Send(0, 0x40, 0, 0);  // refused by the driver: a recorded error
      MidiOutput().Close(0);
      MidiInput().Close(0);
      QCOMPARE(received.load(), 100);
      // Runs the event loop while it waits. The notifications are queued events, so without the
      // loop the counts would stay at 0.
      QTRY_VERIFY(form.NotificationsSeen[0] >= 1 && form.NotificationsSeen[1] >= 1);
      // At most one of each kind waits at a time: a flood stays small.
      QVERIFY(form.NotificationsSeen[1] <= 100);
      QCOMPARE(form.windowTitle(), caption);
      QVERIFY(errors_.isEmpty());
    }
  }

  // The raw SysEx field takes text of any length: 1 MB of hexadecimal text
  // (350,000 bytes of SysEx), pasted, goes out whole and arrives whole at
  // the loopback's input.
  void rawSysExFieldTakesAMegabyteOfPastedHex() {
    TForm1 form;
    QByteArray sysEx(350000, '\0');
    // Bytes inside a SysEx must stay below 0x80, hence the mask. Since 37 is odd, the pattern
    // passes through all 128 values before it repeats, so a lost or shifted piece changes the
    // result.
    for (qsizetype i = 0; i < sysEx.size(); ++i) sysEx[i] = static_cast<char>((i * 37) & 0x7F);
    sysEx.front() = static_cast<char>(0xF0);
    sysEx.back() = static_cast<char>(0xF7);
    // Two digits for each byte and a space between them: 350,000 * 3 - 1 characters.
    const QString hex = QString::fromLatin1(sysEx.toHex(' '));  // "f0 25 4a ...", 1,049,999 characters
    QGuiApplication::clipboard()->setText(hex);
    form.EditSysExRaw->selectAll();
    form.EditSysExRaw->paste();
    // A field with a limit on its length would drop the end of the paste. Equal sizes show that
    // the whole text was taken.
    QCOMPARE(form.EditSysExRaw->text().size(), hex.size());

    std::mutex m;
    QByteArray received;
    MidiInput().OnSysExData = [&](int, TMemoryStream& stream) {
      // The data may arrive in several pieces and on the driver's thread while receivedSize reads
      // the length below, so both sides take the same lock.
      std::lock_guard lock(m);
      received.append(reinterpret_cast<const char*>(stream.Memory()), static_cast<qsizetype>(stream.Size()));
    };
    const int in = form.lbxInputDevices->count() - 1;
    const int out = form.lbxOutputDevices->count() - 1;
    // Ticking opens the ports. The input comes first, so that it is listening when the output
    // starts to send.
    form.lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    form.lbxOutputDevices->item(out)->setCheckState(Qt::Checked);
    form.BtnSenSysExRaw->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const auto receivedSize = [&] {
      std::lock_guard lock(m);
      return received.size();
    };
    // Keeps the event loop running for up to 60 seconds until the size is right. The content is
    // compared once, after the ports are closed.
    QTRY_COMPARE_WITH_TIMEOUT(receivedSize(), sysEx.size(), 60000);
    form.lbxInputDevices->item(in)->setCheckState(Qt::Unchecked);
    form.lbxOutputDevices->item(out)->setCheckState(Qt::Unchecked);
    // The handler refers to the locals m and received, so it must be taken off before the function
    // returns.
    MidiInput().OnSysExData = nullptr;
    QVERIFY(received == sysEx);
  }

  void quitWritesTheSettings() {
    auto form = std::make_unique<TForm1>();
    form->move(10, 20);
    form->Quit1->trigger();
    // Quit hides the window but does not delete it. The settings are checked after reset(), which
    // runs the destructor.
    QVERIFY(!form->isVisible());
    form.reset();
    QCOMPARE(places_.Settings().value("MainFormLeft").toInt(), 10);
    QCOMPARE(places_.Settings().value("LastCCtable").toString(), QString("gm_ccvals.csv"));
  }

  // The whole program, as main() runs it: "Quit", Ctrl+Q or the main
  // window's close box end the event loop whatever tool windows show, and
  // every window's settings are written.
  void quitEndsTheProgramWhateverToolWindowsShow_data() {
    // The word selects the action in the test: "Quit" uses the menu entry, "close" the window's
    // close box, and the texts beginning with "Ctrl+Q" press the key in the window they name.
    // Plain "Ctrl+Q" means the calculator.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("calculatorShown");
    QTest::addColumn<bool>("monitorShown");
    QTest::newRow("Quit, calculator and monitor shown") << "Quit" << true << true;
    QTest::newRow("Ctrl+Q in the calculator") << "Ctrl+Q" << true << true;
    QTest::newRow("Ctrl+Q in the monitor, calculator shown") << "Ctrl+Q monitor" << true << true;
    QTest::newRow("Ctrl+Q in the main window, calculator shown") << "Ctrl+Q main" << true << false;
    QTest::newRow("close box, calculator shown, monitor hidden") << "close" << true << false;
    QTest::newRow("close box, tool windows hidden") << "close" << false << false;
  }

  void quitEndsTheProgramWhateverToolWindowsShow() {
    QFETCH(QString, how);
    QFETCH(bool, calculatorShown);
    QFETCH(bool, monitorShown);
    // RunProgram owns its windows and hands out no pointers, so they are looked up by object name.
    // The result is null before they exist and after they are gone.
    auto window = [](const char* name) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name)) return w;
      }
      return static_cast<QWidget*>(nullptr);
    };
    QString failure;
    // Queued before the program starts and run once its event loop turns. The captured locals stay
    // valid, because RunProgram returns before this function does.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TForm1*>(window("Form1"));
      QWidget* calculator = window("Form2");
      QWidget* monitor = window("Form3");
      if (!form || !calculator || !monitor) {
        failure = "a window is missing";
        // Ends the loop with a code of its own, so the test stops here and does not wait for the
        // ceiling.
        QCoreApplication::exit(98);
        return;
      }
      form->move(12, 34);
      if (calculatorShown) form->NRPNCalculator1->trigger();
      // The monitor is open after the start and the calculator is not, so one has to be closed and
      // the other opened to reach the wanted state.
      if (!monitorShown) monitor->close();
      if (calculator->isVisible() != calculatorShown || monitor->isVisible() != monitorShown) {
        // Noted and not returned on, because the steps below still have to end the event loop. The
        // text is checked after RunProgram returns.
        failure = "the tool windows are not as the case wants";
      }
      // The nested choice falls through to the main window, which also serves the cases that press
      // no key.
      QWidget* active = how == "Ctrl+Q" ? calculator : how == "Ctrl+Q monitor" ? monitor : form;
      if (how.startsWith("Ctrl+Q")) {
        active->activateWindow();
        if (!QTest::qWaitForWindowActive(active)) failure = "the window to type into is not active";
        QTest::keyClick(active, Qt::Key_Q, Qt::ControlModifier);
      } else if (how == "Quit") {
        form->Quit1->trigger();
      } else {
        form->close();
      }
    });
    // A ceiling, so that a loop that does not end fails the test instead of
    // hanging it.
    QTimer ceiling;
    ceiling.setSingleShot(true);
    // Reached after 20 seconds if quitting has not ended the loop. The code 99 comes back as the
    // result of RunProgram and fails the comparison with 0.
    connect(&ceiling, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    ceiling.start(20000);
    const int rc = RunProgram();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(rc, 0);
    // RunProgram has destroyed its windows by the time it returns, so their settings have been
    // written before they are read here.
    QVERIFY(!window("Form1") && !window("Form2") && !window("Form3"));
    QSettings s = places_.Settings();
    QCOMPARE(s.value("MainFormLeft").toInt(), 12);
    QCOMPARE(s.value("MainFormTop").toInt(), 34);
    QCOMPARE(s.value("LastCCtable").toString(), QString("gm_ccvals.csv"));
    // Expected in each case, including those where the monitor was closed before the program
    // ended.
    QVERIFY(s.contains("MonitorFormHeight"));
    QVERIFY(errors_.isEmpty());
  }
};

// The generated main() makes the QApplication that RunProgram and the forms run on.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
