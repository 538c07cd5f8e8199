// Device maps both ways in the window: the value labels of a row's usage
// note in the status bar, File > Export Device Map... (with the verdicts of
// a verify run), and Tools > Send RPN Null.

#include <QFile>
#include <QtTest>

#include "app/main_form.h"
#include "support/form_rig.h"
#include "table/device_map.h"
#include "table/device_map_export_dialog.h"
#include "table/table_file.h"
#include "verify/verify_window.h"

using namespace quillon;

namespace {
using V = std::vector<std::string>;
}  // namespace

class DeviceMapFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;
  QList<FileDialog> dialogs_;
  QStringList answers_;

  void Load(const std::vector<TableGrid::Row>& rows) {
    TableGrid grid(static_cast<int>(rows.size()) + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (size_t i = 0; i < rows.size(); ++i) grid.RowCells(static_cast<int>(i) + 1) = rows[i];
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    rig_.form->StringGrid1TopLeftChanged();
    rig_.sent.Take();
  }
  void Select(int row) {
    rig_.form->StringGrid1->setCurrentIndex(rig_.form->StringGrid1->Model()->index(row - 1, 3));
  }
  QString Status() const { return rig_.form->StatusBar->currentMessage(); }

 private slots:
  void initTestCase() {
    QVERIFY(places_.Use());
    testing::ScriptFileDialogs(dialogs_, answers_);
  }
  void init() {
    rig_.Start({0});
    errors_.clear();
    dialogs_.clear();
    answers_.clear();
  }
  void cleanup() {
    rig_.Stop();
    DeviceMapExportDialog::SetExecuteHook({});
  }

  // The label of the value the editors set, as they set it.
  void valueLabelsFollowTheEditors() {
    Load({{"CC", "64", "Sustain", "0", "Track", "127", "Holds the notes. 0-63: Off; 64-127: On"},
          {"CC", "91", "Delay", "40", "Track", "127", "0~127: Delay time"},
          {"CC", "65", "Portamento", "0", "Button", "127", "0-63: Off; 64-127: On"},
          {"CC", "7", "Volume", "100", "Track", "127", "Loudness. 0 = silent"}});
    Select(1);
    QCOMPARE(Status(), QString("Value 0: Off"));
    rig_.form->TrackBar1->setFocus();
    QTest::keyClick(rig_.form->TrackBar1, Qt::Key_End);
    QCOMPARE(Status(), QString("Value 127: On"));
    QTest::keyClick(rig_.form->TrackBar1, Qt::Key_Home);
    QCOMPARE(Status(), QString("Value 0: Off"));
    // The Value cell shows the number only.
    QCOMPARE(rig_.form->StringGrid1->Model()->CellText(col_value, 1), QString("0"));

    Select(2);
    QCOMPARE(Status(), QString("Value 40: Delay time"));
    for (const auto key : {Qt::Key_End, Qt::Key_Home}) {
      QTest::keyClick(rig_.form->TrackBar1, key);
      QCOMPARE(Status(), QString("Value %1: Delay time").arg(key == Qt::Key_End ? 127 : 0));
    }

    // The on/off panel toggles the value with each click.
    Select(3);
    QTest::mouseClick(rig_.form->TabPanel, Qt::LeftButton);
    QCOMPARE(Status(), QString("Value 127: On"));
    QTest::mouseClick(rig_.form->TabPanel, Qt::LeftButton);
    QCOMPARE(Status(), QString("Value 0: Off"));

    // Prose is no note: the label goes.
    Select(4);
    QCOMPARE(Status(), QString());
    QVERIFY(errors_.isEmpty());
  }

  // Export: the dialog proposes the imported map's manufacturer and device;
  // the file reads back as the same rows; RPN rows are counted out.
  void exportWritesTheMapsSchema() {
    QVERIFY(places_.WriteFile("acme.csv",
                              "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,"
                              "cc_min_value,cc_max_value,cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,"
                              "nrpn_max_value,nrpn_default_value,orientation,notes,usage\n"
                              "Acme,Box 1,Filter,\"Cutoff, \"\"low\"\" =1+1\",+/- range,74,,0,127,64,,,,,,,,\n"
                              "Acme,Box 1,Osc,Sync,,,,,,,1,2,,,,,,0-63: Off; 64-127: On\n"));
    answers_ << places_.WorkFile("acme.csv");
    rig_.form->ImportDeviceMap1->trigger();
    QString proposedManufacturer, proposedDevice;
    bool verdictsOffered = true;
    DeviceMapExportDialog::SetExecuteHook([&](DeviceMapExportDialog& d) {
      proposedManufacturer = d.Manufacturer->text();
      proposedDevice = d.Device->text();
      verdictsOffered = d.WithVerdicts != nullptr;
      return true;
    });
    // A row the schema cannot hold.
    rig_.form->StringGrid1->Model()->SetCellText(col_send_type, 2, "RPN");
    rig_.form->RebuildItems();
    answers_ << places_.WorkFile("out.csv");
    rig_.form->ExportDeviceMap1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(proposedManufacturer, QString("Acme"));
    QCOMPARE(proposedDevice, QString("Box 1"));
    QVERIFY(!verdictsOffered);
    const FileDialog& d = dialogs_.last();
    QCOMPARE(d.Title, QString("Export Device Map"));
    QCOMPARE(d.Filter, QString("CSV|*.csv"));
    QCOMPARE(d.FileName, QString("Acme Box 1.csv"));
    QCOMPARE(Status(), QString("Exported 1 parameter; 1 row left out (RPN, Ignore or empty)"));
    const DeviceMapImport back = ReadDeviceMap(places_.WorkFile("out.csv").toStdString());
    QCOMPARE(back.RowCount(), 1);
    QCOMPARE(QString::fromStdString(std::string(back.grid.Cell(col_name, 1))), QString("Filter: Cutoff, \"low\" =1+1"));
    QCOMPARE(QString::fromStdString(std::string(back.grid.Cell(col_help, 1))), QString("+/- range"));
  }

  // With a verify run's verdicts: each verified row's notes say so.
  void verifiedExportCarriesTheVerdicts() {
    rig_.Stop();
    rig_.StartOnLoopbackAndDevice();
    rig_.form->lbxOutputDevices->item(1)->setCheckState(Qt::Checked);
    rig_.form->lbxInputDevices->item(1)->setCheckState(Qt::Checked);
    Load({{"CC", "7", "Volume", "100", "Track", "127", ""}, {"NRPN", "$0102", "Cut", "5", "Numeric", "127", ""}});
    rig_.form->VerifyTable1->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !rig_.form->Verifying(); }, 60000));
    bool offered = false;
    DeviceMapExportDialog::SetExecuteHook([&](DeviceMapExportDialog& d) {
      offered = d.WithVerdicts != nullptr && d.WithVerdicts->isChecked();
      d.Manufacturer->setText("Acme");
      d.Device->setText("Box");
      return true;
    });
    answers_ << places_.WorkFile("verified.csv");
    rig_.form->ExportDeviceMap1->trigger();
    QVERIFY(offered);
    QFile file(places_.WorkFile("verified.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QVERIFY2(text.contains("Acme,Box,,Volume,,7,,0,127,100,,,,,,,verified " + today + ": passed,"), qPrintable(text));
    QVERIFY2(text.contains("Acme,Box,,Cut,,,,,,,1,2,0,127,5,,verified " + today + ": passed,"), qPrintable(text));
    // New rows: the run no longer applies.
    rig_.form->InsertRowBefore->trigger();
    DeviceMapExportDialog::SetExecuteHook([&](DeviceMapExportDialog& d) {
      offered = d.WithVerdicts != nullptr;
      return false;
    });
    rig_.form->ExportDeviceMap1->trigger();
    QVERIFY(!offered);
  }

  // With the RPN null on, every row of the General MIDI table still passes
  // against the simulated device, whose answers the null does not disturb.
  void verifyPassesWithTheRpnNullOn() {
    rig_.Stop();
    rig_.StartOnLoopbackAndDevice();
    rig_.form->lbxOutputDevices->item(1)->setCheckState(Qt::Checked);
    rig_.form->lbxInputDevices->item(1)->setCheckState(Qt::Checked);
    rig_.form->StringGrid1->Model()->ReplaceGrid(ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv"));
    rig_.form->RebuildItems();
    rig_.form->SendRpnNull1->setChecked(true);
    rig_.form->VerifyTable1->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !rig_.form->Verifying(); }, 60000));
    const auto& results = rig_.form->VerifyResults()->Results();
    QCOMPARE(results.size(), size_t{35});
    for (const VerifyRowResult& r : results) QVERIFY2(r.verdict == Verdict::Pass, (r.name + ": " + r.answer).c_str());
    rig_.form->SendRpnNull1->setChecked(false);
  }

  // Send RPN Null: off by default and kept in the settings; on, every RPN
  // and NRPN row ends with 101 = 127, 100 = 127, from the editors and Send
  // all alike; controllers are left as they are.
  void rpnNullClosesEverySetting() {
    QVERIFY(!rig_.form->SendRpnNull1->isChecked());
    Load({{"RPN", "$0001", "Fine", "64", "Track", "127", ""},
          {"NRPN14", "1000", "Wide", "8192", "Track", "16383", ""},
          {"CC", "7", "Volume", "100", "Track", "127", ""}});
    rig_.form->SendAllCCs1->trigger();
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 65 00", "0: B0 64 01", "0: B0 06 40", "0: B0 63 07", "0: B0 62 68",
                                   "0: B0 06 40", "0: B0 26 00", "0: B0 07 64"}));
    rig_.form->SendRpnNull1->trigger();
    QVERIFY(rig_.form->SendRpnNull1->isChecked());
    rig_.form->SendAllCCs1->trigger();
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 65 00", "0: B0 64 01", "0: B0 06 40", "0: B0 65 7F", "0: B0 64 7F",
                                   "0: B0 63 07", "0: B0 62 68", "0: B0 06 40", "0: B0 26 00", "0: B0 65 7F",
                                   "0: B0 64 7F", "0: B0 07 64"}));
    Select(1);
    rig_.sent.Take();
    rig_.form->TrackBar1->setValue(3);
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 65 00", "0: B0 64 01", "0: B0 06 03", "0: B0 65 7F", "0: B0 64 7F"}));
    // Kept for the next start.
    rig_.Stop();
    rig_.Start({0});
    QVERIFY(rig_.form->SendRpnNull1->isChecked());
    rig_.form->SendRpnNull1->trigger();
  }
};

QTEST_MAIN(DeviceMapFormTest)
#include "main_form_devicemap_test.moc"
