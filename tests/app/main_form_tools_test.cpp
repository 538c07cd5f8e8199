#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ui/error_report.h"
#include "ui/file_dialog.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "support/form_rig.h"
#include "tools/nrpn_calc_form.h"

using namespace quillon;
using testing::RecordingBackend;
using testing::SentLog;
using V = std::vector<std::string>;

namespace {

// A MIDI-OX monitor line with the three bytes at their columns.
QByteArray MidiOxLine(const char* status, const char* data1, const char* data2) {
  QByteArray line(60, ' ');
  line.replace(0, 9, "000012345");
  line.replace(22, 2, status);
  line.replace(28, 2, data1);
  line.replace(34, 2, data2);
  line.replace(50, 9, "Note On  ");
  return line;
}

}  // namespace

// The calculator, the header export and the MIDI-OX replay as the main
// window reaches them.
class ToolsFormTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir_;
  QTemporaryDir workDir_;
  testing::FormRig rig_;
  QStringList errors_;
  QList<FileDialog> dialogs_;
  QString answer_;
  std::unique_ptr<TForm2> calculator_;

  QString WorkFile(const QString& name) const { return workDir_.filePath(name); }
  void WriteWorkFile(const QString& name, const QByteArray& bytes) {
    QFile f(WorkFile(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

 private slots:
  void initTestCase() {
    QVERIFY(testing::UseTemporaryPlaces(settingsDir_, workDir_));
    SetErrorSink([this](const QString& m) { errors_ << m; });
    FileDialog::SetExecuteHook([this](FileDialog& d) {
      dialogs_ << d;
      if (answer_.isEmpty()) return false;
      d.FileName = answer_;
      return true;
    });
  }
  void init() {
    rig_.Start();
    calculator_ = std::make_unique<TForm2>([this](const QString& t) { rig_.form->SetActiveRowNumberText(t); });
    rig_.form->SetCalculator(calculator_.get());
    TableGrid grid(3);
    grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127", ""};
    grid.RowCells(2) = {"NRPN", "1000", "Cutoff", "64", "Track", "127", ""};
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    errors_.clear();
    dialogs_.clear();
    rig_.sent.Take();
  }
  void cleanup() {
    rig_.form->SetCalculator(nullptr);
    calculator_.reset();
    rig_.Stop();
  }

  void calculatorWritesIntoTheActiveRow() {
    QVERIFY(!calculator_->isVisible());
    rig_.form->NRPNCalculator1->trigger();
    QVERIFY(calculator_->isVisible());
    QCOMPARE(rig_.form->NRPNCalculator1->shortcut(), QKeySequence("Ctrl+R"));
    rig_.form->StringGrid1->SetRow(2);
    calculator_->BtnSenSysExRaw->click();
    QCOMPARE(rig_.form->StringGrid1->Model()->CellText(1, 2), QString("$0768"));
    QCOMPARE(rig_.form->StringGrid1->Model()->CellText(2, 2), QString("Cutoff"));
    QCOMPARE(rig_.sent.Take(), V{});
  }

  void headerExportProposesTheProgramsFile() {
    rig_.form->ComboBoxPrgmChange->setCurrentIndex(40);
    answer_ = WorkFile("out.h");
    rig_.form->SaveAsC1->trigger();
    QCOMPARE(dialogs_.size(), 1);
    const FileDialog& d = dialogs_[0];
    QCOMPARE(d.Title, QString("Save CC list as Arduino header file:"));
    QCOMPARE(d.Filter, QString("Header file|*.h|TEXT|*.txt"));
    QCOMPARE(d.FilterIndex, 1);
    QCOMPARE(d.DefaultExt, QString("*.h"));
    QCOMPARE(d.FileName, QString("cc_instr_41.h"));
    QFile f(answer_);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("// MIDI setup Commands for instrument 41 - Violin\r\n#define CC_CMD_LIST {"));
    QVERIFY(text.contains("176, 7, 100"));
    QVERIFY(errors_.isEmpty());
  }

  // An output that refuses the replayed messages gets the refusal's line
  // with the driver's reason in place of each sent line; no message box.
  void replayLogsRefusedMessagesAsNotSent() {
    QFile f(WorkFile("log.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MIDI-OX monitor log\r\n" + MidiOxLine("90", "3C", "64") + "\r\n" + MidiOxLine("80", "3C", "00") + "\r\n");
    f.close();
    rig_.sent.RefuseAll(0, midi::MIDIERR_NODEVICE);
    answer_ = WorkFile("log.txt");
    rig_.form->SendMidiOxFile1->trigger();
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 64", "2: 80 3C 00"}));
    const QString gone = "### Not sent to [#0]: The MIDI port is no longer present.";
    QCOMPARE(rig_.TakeSendPane(),
             QStringList({"[#2] 90 3C 64 (MIDI Data sent)", gone, "[#2] 80 3C 00 (MIDI Data sent)", gone}));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  // The header replays what Quillon sends: for a table of every send type
  // in both notations, with channel wrap and masked bytes, the array that
  // a C compiler makes of the header holds exactly the messages that
  // "Send all CCs" puts on an output, in order.
  void headerHoldsTheBytesThatSendAllSends() {
    if (QStandardPaths::findExecutable("cc").isEmpty()) QSKIP("no C compiler 'cc' on the PATH");
    const TableGrid::Row rows[] = {
        {"CC", "7", "Volume", "100", "Track", "127", ""},
        {"CC+1", "$0A", "Pan", "64", "Track", "127", ""},
        {"CC+2", "300", "Wraps and masks", "200", "Track", "255", ""},
        {"CC+3", "11", "Expression", "90", "Button", "127", ""},
        {"RPN", "0", "Bend Range", "2", "Track", "24", ""},
        {"RPN", "$0180", "Fine", "1", "Track", "127", ""},
        {"NRPN", "1000", "Cutoff", "64", "Track", "127", ""},
        {"NRPN", "$0768", "Cutoff hex", "65", "Track", "127", ""},
        {"NRPN", "16383", "Top", "127", "Track", "127", ""},
        {"NRPN", "$8001", "Wide MSB", "5", "Bits", "127", ""},
        {"CC", "1", "Not sent", "5", "Ignore", "127", ""},
    };
    TableGrid grid(static_cast<int>(std::size(rows)) + 1);
    for (size_t r = 0; r < std::size(rows); ++r) grid.RowCells(static_cast<int>(r) + 1) = rows[r];
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    rig_.form->ComboBoxCCch->setCurrentIndex(14);
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    rig_.sent.Take();

    rig_.form->SendAllCCs1->trigger();
    QStringList sent;
    for (const std::string& line : rig_.sent.Take()) sent << QString::fromStdString(line).remove(QRegularExpression("^0: "));
    QCOMPARE(sent.size(), 4 + 6 * 3);
    QVERIFY(sent.contains("BE 63 07"));  // the decimal 1000 split at 7 bits

    answer_ = WorkFile("all.h");
    rig_.form->SaveAsC1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    WriteWorkFile("sketch.c", "#include <stdint.h>\n#include <stdio.h>\n#include \"all.h\"\n"
                              "static const uint8_t cmds[] = CC_CMD_LIST;\n"
                              "int main(void) {\n  size_t i;\n"
                              "  for (i = 0; i + 2 < sizeof cmds; i += 3) printf(\"%02X %02X %02X\\n\", cmds[i], cmds[i + 1], cmds[i + 2]);\n"
                              "  return sizeof cmds == 3 * CC_CMD_COUNT ? 0 : 1;\n}\n");
    QProcess cc;
    cc.setWorkingDirectory(workDir_.path());
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start("cc", {"-std=c99", "-pedantic-errors", "-Wall", "-Werror", "-o", "sketch", "sketch.c"});
    QVERIFY(cc.waitForFinished(60000));
    QVERIFY2(cc.exitCode() == 0, cc.readAll().constData());
    QProcess sketch;
    sketch.start(WorkFile("sketch"), {});
    QVERIFY(sketch.waitForFinished(60000));
    QCOMPARE(sketch.exitCode(), 0);
    QStringList header = QString::fromLatin1(sketch.readAllStandardOutput()).split('\n');
    header.removeAll(QString());
    QCOMPARE(header, sent);
  }

  // A file without a single event line sends nothing and says so.
  void replayOfAFileWithoutEventsSaysSo() {
    const QByteArray files[] = {
        "",
        MidiOxLine("90", "3C", "64") + "\r\n",  // the first line is a heading, whatever it holds
        "heading\r\nshort line\r\n\r\n" + MidiOxLine("F0", "41", "10").replace(50, 6, "System") + "\r\n" +
            MidiOxLine("90", "3C", "64").left(48) + "\r\n",
    };
    for (const QByteArray& file : files) {
      WriteWorkFile("no events.txt", file);
      answer_ = WorkFile("no events.txt");
      rig_.form->SendMidiOxFile1->trigger();
      QCOMPARE(errors_, QStringList({"No MIDI-OX events in " + answer_}));
      errors_.clear();
      QCOMPARE(rig_.sent.Take(), V{});
      QVERIFY(rig_.TakeSendPane().isEmpty());
    }
  }

  void replaySendsTheLogsEventsAndStopsAtABadLine() {
    QByteArray log = "MIDI-OX monitor log, first line skipped\r\n";
    log += MidiOxLine("90", "3C", "64") + "\r\n";
    log += QByteArray("short line\r\n");
    log += MidiOxLine("B0", "07", "64").replace(50, 6, "System") + "\r\n";
    log += MidiOxLine("80", "3C", "00") + "\r\n";
    log += MidiOxLine("9G", "3C", "00") + "\r\n";  // line 6: not hexadecimal
    log += MidiOxLine("90", "40", "40") + "\r\n";
    QFile f(WorkFile("log.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(log);
    f.close();

    answer_ = WorkFile("log.txt");
    rig_.form->SendMidiOxFile1->trigger();
    QCOMPARE(dialogs_.size(), 1);
    QCOMPARE(dialogs_[0].Title, QString("Open MIDI-Ox Text file:"));
    QCOMPARE(dialogs_[0].FilterIndex, 2);
    QCOMPARE(dialogs_[0].DefaultExt, QString("*.txt"));
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 64", "0: 90 3C 64", "2: 80 3C 00", "0: 80 3C 00"}));
    QStringList pane = rig_.monitor->Memo2->toPlainText().split('\n');
    QCOMPARE(pane.mid(0, 2), QStringList({"[#2] 90 3C 64 (MIDI Data sent)", "[#0] 90 3C 64 (MIDI Data sent)"}));
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("6") && errors_[0].contains("9G"), qPrintable(errors_[0]));
  }
};

QTEST_MAIN(ToolsFormTest)
#include "main_form_tools_test.moc"
