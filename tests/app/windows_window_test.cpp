// Windows only: the program's window over its own MIDI driver (WinMM, then
// the loopback and the simulated device), as a Windows user meets it: the
// shipped table and its caption, the port lists, a value change reaching
// the receive pane, a table saved in the ANSI code page with CR LF, and the
// settings as registry values of their types. Run under Wine by
// scripts/windows-gui.sh, in a Wine prefix of its own.

#include <QFile>
#include <QtTest>

#include "app/main_form.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/simulator/simulator_backend.h"
#include "midi/winmm/winmm_backend.h"
#include "monitor/monitor_form.h"
#include "platform/registry.h"
#include "support/form_rig.h"
#include "table/table_grid.h"

using namespace quillon;

class WindowsWindowTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  QList<FileDialog> dialogs_;
  QStringList answers_;

  // The program's windows, opened on the shipped table in the working
  // folder, as a first start finds it.
  // (The source tree's Unix path is on Wine's drive Z:, and the working
  // folder is on C:.)
  bool Open(testing::Windows& w) {
    QString shipped = QStringLiteral(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv");
    if (!QFileInfo::exists(shipped)) shipped.prepend(QStringLiteral("Z:"));
    if (!QFile::copy(shipped, places_.WorkFile("gm_ccvals.csv"))) return false;
    w.Open();
    return true;
  }

  // The devices WinMM reports, asked beside the program.
  static QStringList WinMmNames(bool outputs) {
    const std::unique_ptr<midi::Backend> winmm = midi::MakeWinMmBackend();
    QStringList names;
    const uint32_t n = outputs ? winmm->OutGetNumDevs() : winmm->InGetNumDevs();
    for (uint32_t id = 0; id < n; ++id) {
      std::string name;
      if (outputs) {
        winmm->OutGetDevCaps(id, name);
      } else {
        winmm->InGetDevCaps(id, name);
      }
      names << QString::fromStdString(name);
    }
    return names;
  }
  static int WinMmCount(bool outputs) { return static_cast<int>(WinMmNames(outputs).size()); }

  // The first row that sends the given controller.
  static int RowOfController(TForm1& form, const QString& number) {
    auto* model = form.StringGrid1->Model();
    for (int row = 1; row < model->rowCount() + 1; ++row) {
      if (model->CellText(col_send_type, row) == "CC" && model->CellText(col_param_nr, row) == number) return row;
    }
    return -1;
  }

 private slots:
  void initTestCase() {
    QVERIFY(places_.Use());
    // The program's own driver, as it makes it on a real start.
    testing::EndDriver();
    testing::ScriptFileDialogs(dialogs_, answers_);
  }
  void init() {
    errors_.clear();
    QVERIFY(places_.NewWorkFolder());
    places_.Settings().clear();
  }
  void cleanupTestCase() {
    FileDialog::SetExecuteHook({});
    testing::EndDriver();
  }

  // The caption names the shipped table; both lists hold what WinMM
  // reports and then the loopback and the simulated device.
  void opensWithTheShippedTableAndThePortsAfterWinMM() {
    testing::Windows w;
    QVERIFY(Open(w));
    QCOMPARE(w.form->windowTitle(), QString("Quillon [gm_ccvals.csv]"));
    QCOMPARE(w.form->StringGrid1->Model()->CellText(col_name, 1), QString("All Sound Off"));
    const QStringList outputs = WinMmNames(true), inputs = WinMmNames(false);
    for (const auto& [list, winmm] : {std::pair{w.form->lbxOutputDevices, outputs}, {w.form->lbxInputDevices, inputs}}) {
      QStringList shown;
      for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
      QCOMPARE(shown, (winmm + QStringList{midi::kLoopbackName, midi::kSimulatedDeviceName}));
    }
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  // Moving the track bar of the Volume row with the loopback ticked both
  // ways shows the controller in the send pane and, back through the
  // loopback, in the receive pane.
  void aValueChangeOnTheLoopbackReachesTheReceivePane() {
    testing::Windows w;
    QVERIFY(Open(w));
    w.form->lbxOutputDevices->item(WinMmCount(true))->setCheckState(Qt::Checked);
    w.form->lbxInputDevices->item(WinMmCount(false))->setCheckState(Qt::Checked);
    const int row = RowOfController(*w.form, "7");
    QVERIFY(row > 0);
    w.form->StringGrid1->setCurrentIndex(w.form->StringGrid1->Model()->index(row - 1, col_value));
    w.form->TrackBar1->setValue(33);
    const QString line = QString("B0 07 21 (Controller)");
    QTRY_VERIFY_WITH_TIMEOUT(w.monitor->Memo1->Text().contains(line), 10000);
    QVERIFY(w.monitor->Memo2->Text().contains(line));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  // Save CC Table writes the ANSI code page (1252 here: ä is E4, the en
  // dash 96) with CR LF line ends and no lone LF.
  void aSavedTableIsAnsiWithCrLf() {
    testing::Windows w;
    QVERIFY(Open(w));
    w.form->StringGrid1->Model()->SetCellText(col_name, 1, QString::fromUtf8("Lautst\xC3\xA4rke \xE2\x80\x93 Test"));
    answers_ = {places_.WorkFile("saved.csv")};
    w.form->SaveCCTable1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QByteArray bytes = places_.ReadFile("saved.csv");
    QVERIFY(bytes.startsWith("Send,Number,Name,Value,Edit,Max,Help,\r\n"));
    QVERIFY(bytes.contains("CC,120,\"Lautst\xE4rke \x96 Test\",0,"));
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
    QCOMPARE(bytes.count("\r"), bytes.count("\r\n"));
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count("\r\n"), w.form->StringGrid1->Model()->rowCount() + 1);
  }

  // At the end the window's placement and table path are in the
  // program's registry key: numbers as REG_DWORD, the path as REG_SZ.
  void theSettingsAreRegistryValuesOfTheirTypes() {
    {
      testing::Windows w;
      QVERIFY(Open(w));
      w.form->move(37, 41);
    }
    const std::string key(platform::kSettingsRegistryKey);
    for (const char* name : {"MainFormTop", "MainFormLeft", "MainFormHeight", "MonitorFormTop", "MonitorFormLeft",
                             "MonitorFormHeight"}) {
      const auto value = platform::ReadRegistryValue(key, name);
      QVERIFY2(value.has_value(), name);
      QCOMPARE(value->type, platform::kRegDword);
    }
    QCOMPARE(platform::ReadRegistryValue(key, "MainFormLeft")->number, 37u);
    QCOMPARE(platform::ReadRegistryValue(key, "MainFormTop")->number, 41u);
    const auto table = platform::ReadRegistryValue(key, "LastCCtable");
    QVERIFY(table.has_value());
    QCOMPARE(table->type, platform::kRegSz);
    QCOMPARE(QString::fromStdString(table->text), QString("gm_ccvals.csv"));
  }
};

QTEST_MAIN(WindowsWindowTest)
#include "windows_window_test.moc"
