#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/app_settings.h"
#include "app/error_report.h"
#include "app/main_form.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/midi_ports.h"

using namespace quillon;

// Starts the main window in a temporary working folder with temporary
// settings, never the user's.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir_;
  std::unique_ptr<QTemporaryDir> workDir_;
  QStringList errors_;
  QList<FileDialog> dialogsShown_;
  QStringList dialogAnswers_;  // the file chosen by each dialog, "" = cancel

  QSettings Settings() const {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orlavent", "Velmorin");
  }
  QString WorkFile(const QString& name) const { return workDir_->filePath(name); }
  void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile f(WorkFile(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray ReadFile(const QString& name) {
    QFile f(WorkFile(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static QString Caption(const QString& file) { return "Quillon [" + file + "]"; }

 private slots:
  void initTestCase() {
    // The MIDI ports of these tests: the loopback alone.
    FreeMidiPorts();
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(midi::MakeLoopbackBackend());
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
    QVERIFY(settingsDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    SetErrorSink([this](const QString& m) { errors_ << m; });
    FileDialog::SetExecuteHook([this](FileDialog& d) {
      dialogsShown_ << d;
      const QString answer = dialogAnswers_.isEmpty() ? QString() : dialogAnswers_.takeFirst();
      if (answer.isEmpty()) return false;
      d.FileName = answer;
      return true;
    });
  }

  void cleanupTestCase() {
    FreeMidiPorts();
    midi::SetDriver(nullptr);
  }

  void init() {
    workDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workDir_->path()));
    Settings().clear();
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
    QCOMPARE(form.StatusBar->geometry(), QRect(0, form.Client->geometry().bottom() + 1, 902, 22));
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
    QCOMPARE(form.ComboBoxPrgmChange->itemText(127), QString("128 - Gunshot"));
    // No table file here: the 129 empty design rows, one zero record each.
    QCOMPARE(form.StringGrid1->RowCount(), 129);
    QCOMPARE(form.sg_items.size(), size_t(129));
    for (const t_sg_item& item : form.sg_items) QCOMPARE(item.max, 0);
    QVERIFY(errors_.isEmpty());
  }

  void menusCarryTheirShortcuts() {
    TForm1 form;
    const QList<QPair<QString, QKeySequence>> expected = {
        {"Open CC Table...", QKeySequence("Ctrl+O")}, {"Save CC Table...", QKeySequence("Ctrl+S")},
        {"Save as C #define...", QKeySequence()},     {"Quit", QKeySequence("Ctrl+Q")},
        {"NRPN Calculator", QKeySequence("Ctrl+R")},  {"Monitor Window", QKeySequence("Ctrl+M")},
        {"Send all CCs", QKeySequence("Ctrl+A")},     {"Send MIDI-OX Text File", QKeySequence()},
    };
    QList<QPair<QString, QKeySequence>> found;
    QStringList menus;
    for (QAction* top : form.menuBar()->actions()) {
      menus << top->text();
      for (QAction* a : top->menu()->actions()) {
        if (!a->isSeparator()) found.append({a->text(), a->shortcut()});
      }
    }
    QCOMPARE(menus, QStringList({"File", "Tools"}));
    QCOMPARE(found, expected);
  }

  void shortcutsRunTheirCommands() {
    TForm1 form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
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
    QCoreApplication::sendEvent(form.lbxOutputDevices, &enter);
    QCOMPARE(form.StatusBar->currentMessage(), QString("Select MIDI output device(s) to send data to"));
    QCoreApplication::sendEvent(form.StringGrid1, &enter);
    QVERIFY(form.StatusBar->currentMessage().startsWith("CC#, RPN# or NRPN#: $XX or $XXXX = hex value"));
    form.SendAllCCs1->showStatusText(form.menuBar());
    QCOMPARE(form.StatusBar->currentMessage(), QString("Send all CCs in list to MIDI out"));
    // The grid shows its hint in the status bar only, not as a pop-up.
    QVERIFY(form.StringGrid1->toolTip().isEmpty());
  }

  void settingsAreWrittenAtTheEndAndRestored() {
    {
      TForm1 form;
      form.move(40, 60);
      form.resize(1100, form.height() + 100);
      form.CurrentTableFile = "some/table.csv";
    }
    QSettings s = Settings();
    QCOMPARE(s.value("MainFormTop").toInt(), 60);
    QCOMPARE(s.value("MainFormLeft").toInt(), 40);
    const int height = s.value("MainFormHeight").toInt();
    QVERIFY(height > 721 + 100);
    QCOMPARE(s.value("LastCCtable").toString(), QString("some/table.csv"));

    TForm1 again;
    QCoreApplication::processEvents();  // the frame is known once shown
    QCOMPARE(again.pos(), QPoint(40, 60));
    QCOMPARE(again.frameGeometry().height(), height);
    QCOMPARE(again.width(), 902);  // the width is never restored
    QCOMPARE(again.windowTitle(), Caption("some/table.csv"));
    // The grid follows the bottom edge; the keyboard panel moves with it.
    QCOMPARE(again.StringGrid1->geometry(), QRect(8, 8, 597, 676));
    QCOMPARE(again.Panel1->geometry(), QRect(8, 690, 888, 103));
    QCOMPARE(again.lbxInputDevices->geometry(), QRect(622, 26, 200, 136));
  }

  void valuesOfAnotherTypeLeaveTheDefaults() {
    {
      QSettings s = Settings();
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
      QSettings s = Settings();
      s.setValue("MainFormTop", 60);
      s.setValue("MainFormLeft", "40");  // a number's text where a number belongs
      s.setValue("LastCCtable", "12");
      s.setValue("Other", 7);
    }
    const AppSettings settings;
    QCOMPARE(settings.ReadInt("MainFormTop"), std::optional<int>(60));
    QCOMPARE(settings.ReadString("MainFormTop"), std::optional<QString>());
    QCOMPARE(settings.ReadString("MainFormLeft"), std::optional<QString>());
    QCOMPARE(settings.ReadInt("LastCCtable"), std::optional<int>());
    QCOMPARE(settings.ReadString("LastCCtable"), std::optional<QString>("12"));
    QCOMPARE(settings.ReadInt("Other"), std::optional<int>(7));
  }

  void lastTableAloneIsReopened() {
    WriteFile("mine.csv", "Send,Number,Name,Value,Edit,Max,Help,\r\nNRPN,$0768,\"Filter Cutoff\",64,Track,127,,\r\n"
                          "CC,7,Volume,100,Track,127,,\r\n");
    Settings().setValue("LastCCtable", WorkFile("mine.csv"));
    TForm1 form;
    QCOMPARE(form.pos(), QPoint(229, 180));
    QCOMPARE(form.windowTitle(), Caption(WorkFile("mine.csv")));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
    QCOMPARE(form.sg_items.size(), size_t(3));
    QCOMPARE(form.sg_items[1].send_type, st_nrpn);
    QCOMPARE(form.sg_items[1].param_nr, 1896);
    QCOMPARE(form.sg_items[1].scaled_value, 50);
    QCOMPARE(form.StringGrid1->Row(), 1);
    QCOMPARE(form.StringGrid1->Col(), 3);
    QCOMPARE(form.ActiveRow, 1);
    QCOMPARE(form.StringGrid1->model()->headerData(2, Qt::Horizontal).toString(), QString("Name"));
    QCOMPARE(form.OpenDialog1.FileName, WorkFile("mine.csv"));
  }

  void brokenTableAtStartIsReportedAndTheProgramGoesOn() {
    WriteFile("gm_ccvals.csv", "only a header line\r\n");
    TForm1 form;
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("gm_ccvals.csv") && errors_[0].contains("holds 1 line"), qPrintable(errors_[0]));
    QCOMPARE(form.StringGrid1->RowCount(), 129);
    QCOMPARE(form.sg_items.size(), size_t(129));
    QCOMPARE(form.windowTitle(), Caption("gm_ccvals.csv"));
  }

  void openLoadsTheChosenTable() {
    WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\nCC,2,Breath,6,Track,,,\r\n");
    TForm1 form;
    dialogAnswers_ << WorkFile("a.csv");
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
    QCOMPARE(form.CurrentTableFile, WorkFile("a.csv"));
    QCOMPARE(form.windowTitle(), Caption(WorkFile("a.csv")));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
    QCOMPARE(form.sg_items.size(), size_t(3));
    QCOMPARE(form.sg_items[2].value, 6);
    QCOMPARE(form.ActiveRow, 1);
    QVERIFY(form.RepaintPending);

    // Cancelling changes nothing.
    form.BtnOpenFileClick();
    QCOMPARE(form.CurrentTableFile, WorkFile("a.csv"));
    QCOMPARE(form.StringGrid1->RowCount(), 3);
  }

  void failedOpenChangesNothing() {
    WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n");
    WriteFile("short.csv", "h\r\n");
    TForm1 form;
    dialogAnswers_ << WorkFile("a.csv");
    form.BtnOpenFileClick();
    for (const QString& name : {QString("missing.csv"), QString("short.csv")}) {
      dialogAnswers_ << WorkFile(name);
      form.BtnOpenFileClick();
      QCOMPARE(errors_.size(), 1);
      QVERIFY2(errors_.takeFirst().contains(WorkFile(name)), qPrintable(name));
      QCOMPARE(form.CurrentTableFile, WorkFile("a.csv"));
      QCOMPARE(form.windowTitle(), Caption(WorkFile("a.csv")));
      QCOMPARE(form.StringGrid1->RowCount(), 2);
      QCOMPARE(form.StringGrid1->Model()->CellText(2, 1), QString("Mod"));
      QCOMPARE(form.sg_items.size(), size_t(2));
    }
  }

  void saveWritesTheGridAndProposesTheOpenedTable() {
    WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n");
    TForm1 form;
    dialogAnswers_ << WorkFile("a.csv") << WorkFile("b.csv") << "";
    form.BtnOpenFileClick();
    form.StringGrid1->Model()->SetCellText(2, 1, "Modulation Wheel");
    form.BtnSaveFileClick();
    const FileDialog& d = dialogsShown_[1];
    QCOMPARE(d.kind, FileDialog::Save);
    QCOMPARE(d.Title, QString("Save CC list file:"));
    QCOMPARE(d.FilterIndex, 1);
    QCOMPARE(d.DefaultExt, QString("*.csv"));
    QCOMPARE(d.FileName, WorkFile("a.csv"));
    QCOMPARE(ReadFile("b.csv"), QByteArray("h,,,,,,,\r\nCC,1,\"Modulation Wheel\",5,Track,,,\r\n"));
    QCOMPARE(form.CurrentTableFile, WorkFile("b.csv"));
    QCOMPARE(form.windowTitle(), Caption(WorkFile("b.csv")));
    // The next save proposes the table last opened, not the one saved.
    form.BtnSaveFileClick();
    QCOMPARE(dialogsShown_[2].FileName, WorkFile("a.csv"));
  }

  void failedSaveIsReported() {
    TForm1 form;
    dialogAnswers_ << WorkFile("no/such/folder/t.csv");
    form.BtnSaveFileClick();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(WorkFile("no/such/folder/t.csv")), qPrintable(errors_[0]));
  }

  void portNotificationsArriveAsEventsThatChangeNothing() {
    {
      TForm1 form;
      const QString caption = form.windowTitle();
      std::atomic<int> received{0};
      MidiInput().OnMidiData = [&](int, uint8_t, uint8_t, uint8_t) { ++received; };
      MidiInput().Open(0);
      MidiOutput().Open(0);
      for (int i = 0; i < 100; ++i) MidiOutput().Send(0, 0x90, 60, 64);
      MidiOutput().Send(0, 0x40, 0, 0);  // refused by the driver: a recorded error
      MidiOutput().Close(0);
      MidiInput().Close(0);
      QCOMPARE(received.load(), 100);
      QTRY_VERIFY(form.NotificationsSeen[0] >= 1 && form.NotificationsSeen[1] >= 1);
      // At most one of each kind waits at a time: a flood stays small.
      QVERIFY(form.NotificationsSeen[1] <= 100);
      QCOMPARE(form.windowTitle(), caption);
      QVERIFY(errors_.isEmpty());
    }
  }

  void quitWritesTheSettings() {
    auto form = std::make_unique<TForm1>();
    form->move(10, 20);
    form->Quit1->trigger();
    QVERIFY(!form->isVisible());
    form.reset();
    QCOMPARE(Settings().value("MainFormLeft").toInt(), 10);
    QCOMPARE(Settings().value("LastCCtable").toString(), QString("gm_ccvals.csv"));
  }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
