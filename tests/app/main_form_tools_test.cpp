#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "ui/file_dialog.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "monitor/syx_file.h"
#include "support/form_rig.h"
#include "tools/nrpn_calc_form.h"

using namespace quillon;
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

// A SysEx message of `size` bytes, F0 ... F7, its data bytes varying.
SysExMessage SysEx(size_t size, unsigned seed) {
  SysExMessage m(size);
  for (size_t i = 1; i + 1 < size; ++i) m[i] = static_cast<uint8_t>((i * 37 + seed) & 0x7F);
  m.front() = 0xF0;
  m.back() = 0xF7;
  return m;
}

QByteArray Bytes(const SysExMessage& m) {
  return QByteArray(reinterpret_cast<const char*>(m.data()), static_cast<qsizetype>(m.size()));
}

// The recording outputs' line of a SysEx message, and the send pane's
// lines: the head and the bytes, 2048 to a line.
std::string RecordedLine(int port, const SysExMessage& m) {
  return std::to_string(port) + ": SysEx " + Bytes(m).toHex(' ').toUpper().toStdString();
}
QStringList SentLines(int port, const SysExMessage& m) {
  QStringList lines{QString("[#%1] (%2 Bytes SysEx)").arg(port).arg(m.size())};
  const QByteArray bytes = Bytes(m);
  for (qsizetype at = 0; at < bytes.size(); at += 2048) lines << QString::fromLatin1(bytes.mid(at, 2048).toHex(' ').toUpper() + ' ');
  return lines;
}

// The SysEx bytes that a receive pane shows, in order: the hexadecimal line
// after each head line of a received SysEx block.
QByteArray ReceivedSysEx(const MonitorView* pane) {
  static const QRegularExpression head(R"(^\[#\d+\] \(\d+ Bytes SysEx\)$)");
  const QStringList lines = pane->Text().split('\n');
  QByteArray bytes;
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (head.match(lines[i]).hasMatch()) bytes += QByteArray::fromHex(lines[i + 1].toLatin1());
  }
  return bytes;
}

}  // namespace

// The calculator, the header export and the MIDI-OX replay as the main
// window reaches them.
class ToolsFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;
  QList<FileDialog> dialogs_;
  QString answer_;  // the file every dialog chooses, "" = cancel

 private slots:
  void initTestCase() {
    QVERIFY(places_.Use());
    rig_.withCalculator = true;
    FileDialog::SetExecuteHook([this](FileDialog& d) {
      dialogs_ << d;
      if (answer_.isEmpty()) return false;
      d.FileName = answer_;
      return true;
    });
  }
  void init() {
    rig_.Start();
    TableGrid grid(3);
    grid.RowCells(1) = {"CC", "7", "Volume", "100", "Track", "127", ""};
    grid.RowCells(2) = {"NRPN", "1000", "Cutoff", "64", "Track", "127", ""};
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    errors_.clear();
    dialogs_.clear();
    rig_.sent.Take();
  }
  void cleanup() { rig_.Stop(); }

  void calculatorWritesIntoTheActiveRow() {
    QVERIFY(!rig_.calculator->isVisible());
    rig_.form->NRPNCalculator1->trigger();
    QVERIFY(rig_.calculator->isVisible());
    QCOMPARE(rig_.form->NRPNCalculator1->shortcut(), QKeySequence("Ctrl+R"));
    rig_.form->StringGrid1->SetRow(2);
    rig_.calculator->BtnSenSysExRaw->click();
    QCOMPARE(rig_.form->StringGrid1->Model()->CellText(1, 2), QString("$0768"));
    QCOMPARE(rig_.form->StringGrid1->Model()->CellText(2, 2), QString("Cutoff"));
    QCOMPARE(rig_.sent.Take(), V{});
  }

  void headerExportProposesTheProgramsFile() {
    rig_.form->ComboBoxPrgmChange->setCurrentIndex(40);
    answer_ = places_.WorkFile("out.h");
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
    QVERIFY(places_.WriteFile("log.txt", "MIDI-OX monitor log\r\n" + MidiOxLine("90", "3C", "64") + "\r\n" +
                                             MidiOxLine("80", "3C", "00") + "\r\n"));
    rig_.sent.RefuseAll(0, midi::MIDIERR_NODEVICE);
    answer_ = places_.WorkFile("log.txt");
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
        {"CC14", "5", "Fine 0", "0", "Track", "16383", ""},
        {"CC14", "5", "Fine 127", "127", "Track", "16383", ""},
        {"CC14", "$1F", "Fine 128", "128", "Bits", "16383", ""},
        {"CC14", "5", "Fine 8192", "8192", "Track", "16383", ""},
        {"CC14", "0", "Fine 16383", "16383", "Track", "16383", ""},
        {"RPN14", "$0002", "Tune 0", "0", "Track", "16383", ""},
        {"RPN14", "$0002", "Tune 127", "127", "Track", "16383", ""},
        {"RPN14", "2", "Tune 128", "128", "Track", "16383", ""},
        {"RPN14", "$0002", "Tune 8192", "8192", "Track", "16383", ""},
        {"RPN14", "$0002", "Tune 16383", "16383", "Track", "16383", ""},
        {"NRPN14", "1000", "Cut 0", "0", "Track", "16383", ""},
        {"NRPN14", "$0768", "Cut 127", "127", "Track", "16383", ""},
        {"NRPN14", "1000", "Cut 128", "128", "Track", "16383", ""},
        {"NRPN14", "1000", "Cut 8192", "8192", "Bits", "16383", ""},
        {"NRPN14", "1000", "Cut 16383", "16383", "Track", "16383", ""},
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
    QCOMPARE(sent.size(), 4 + 6 * 3 + 5 * 2 + 10 * 4);
    QVERIFY(sent.contains("BE 63 07"));  // the decimal 1000 split at 7 bits
    // The 14-bit rows, upper 7 bits first, on the base channel.
    QStringList wide;
    const char* halves[][2] = {{"00", "00"}, {"00", "7F"}, {"01", "00"}, {"40", "00"}, {"7F", "7F"}};
    const char* cc14[] = {"05", "05", "1F", "05", "00"};
    for (int i = 0; i < 5; ++i) {
      const int n = QString(cc14[i]).toInt(nullptr, 16);
      wide << QString("BE %1 %2").arg(cc14[i], halves[i][0])
           << QString("BE %1 %2").arg(n + 32, 2, 16, QLatin1Char('0')).toUpper().arg(halves[i][1]);
    }
    for (const char* select : {"BE 65 00|BE 64 02", "BE 63 07|BE 62 68"}) {
      for (const auto& h : halves) {
        wide << QString(select).split('|') << QString("BE 06 %1").arg(h[0]) << QString("BE 26 %1").arg(h[1]);
      }
    }
    QCOMPARE(sent.mid(4 + 6 * 3), wide);

    answer_ = places_.WorkFile("all.h");
    rig_.form->SaveAsC1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(places_.WriteFile("sketch.c", "#include <stdint.h>\n#include <stdio.h>\n#include \"all.h\"\n"
                                          "static const uint8_t cmds[] = CC_CMD_LIST;\n"
                                          "int main(void) {\n  size_t i;\n"
                                          "  for (i = 0; i + 2 < sizeof cmds; i += 3) printf(\"%02X %02X %02X\\n\", cmds[i], cmds[i + 1], cmds[i + 2]);\n"
                                          "  return sizeof cmds == 3 * CC_CMD_COUNT ? 0 : 1;\n}\n"));
    QProcess cc;
    cc.setWorkingDirectory(places_.WorkFolder());
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start("cc", {"-std=c99", "-pedantic-errors", "-Wall", "-Werror", "-o", "sketch", "sketch.c"});
    QVERIFY(cc.waitForFinished(60000));
    QVERIFY2(cc.exitCode() == 0, cc.readAll().constData());
    QProcess sketch;
    sketch.start(places_.WorkFile("sketch"), {});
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
      QVERIFY(places_.WriteFile("no events.txt", file));
      answer_ = places_.WorkFile("no events.txt");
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
    log += MidiOxLine("FE", "00", "00") + "\r\n";  // a sent Active Sensing has its line too
    log += MidiOxLine("9G", "3C", "00") + "\r\n";  // line 7: not hexadecimal
    log += MidiOxLine("90", "40", "40") + "\r\n";
    QVERIFY(places_.WriteFile("log.txt", log));

    answer_ = places_.WorkFile("log.txt");
    rig_.form->SendMidiOxFile1->trigger();
    QCOMPARE(dialogs_.size(), 1);
    QCOMPARE(dialogs_[0].Title, QString("Open MIDI-Ox Text file:"));
    QCOMPARE(dialogs_[0].FilterIndex, 2);
    QCOMPARE(dialogs_[0].DefaultExt, QString("*.txt"));
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 64", "0: 90 3C 64", "2: 80 3C 00", "0: 80 3C 00", "2: FE 00 00", "0: FE 00 00"}));
    QStringList pane = rig_.monitor->Memo2->Text().split('\n');
    QCOMPARE(pane, QStringList({"[#2] 90 3C 64 (MIDI Data sent)", "[#0] 90 3C 64 (MIDI Data sent)",
                                "[#2] 80 3C 00 (MIDI Data sent)", "[#0] 80 3C 00 (MIDI Data sent)",
                                "[#2] FE 00 00 (MIDI Data sent)", "[#0] FE 00 00 (MIDI Data sent)"}));
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("7") && errors_[0].contains("9G"), qPrintable(errors_[0]));
  }

  // Bad files are refused whole, with the offset of what is wrong, before
  // anything goes out; the program goes on.
  void sysExFileRefusesWhatIsNotWholeMessages_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << "is empty";
    QTest::newRow("no F0 first") << QByteArray::fromHex("41F00102F7") << "does not begin with $F0: its first byte is $41";
    QTest::newRow("missing F7") << QByteArray::fromHex("F00102F7F00304")
                                << "ends inside the message that begins at offset 4: its $F7 is missing";
    QTest::newRow("stray byte") << QByteArray::fromHex("F001F705F002F7") << "has a stray byte $05 at offset 3 outside a message";
    QTest::newRow("status inside") << QByteArray::fromHex("F00102F7F00190F7")
                                   << "has a status byte $90 at offset 6 inside the message that begins at offset 4";
  }
  void sysExFileRefusesWhatIsNotWholeMessages() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QVERIFY(places_.WriteFile("bad.syx", file));
    answer_ = places_.WorkFile("bad.syx");
    rig_.form->SendSysExFile1->trigger();
    QCOMPARE(errors_, QStringList({"The SysEx file \"" + answer_ + "\" " + reason}));
    QCOMPARE(rig_.sent.Take(), V{});
    QCOMPARE(rig_.TakeSendPane(), QStringList());

    // A good file goes out after it.
    errors_.clear();
    QVERIFY(places_.WriteFile("good.syx", Bytes(SysEx(6, 1))));
    answer_ = places_.WorkFile("good.syx");
    rig_.form->SendSysExFile1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(rig_.sent.Take(), (V{RecordedLine(2, SysEx(6, 1)), RecordedLine(0, SysEx(6, 1))}));
  }

  void sysExFileThatCannotBeReadIsNamed() {
    answer_ = places_.WorkFile("missing.syx");
    rig_.form->SendSysExFile1->trigger();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(answer_), qPrintable(errors_[0]));
    QCOMPARE(rig_.sent.Take(), V{});
  }

  // "Send SysEx File..." follows "Send MIDI-OX Text File" in the Tools
  // menu, and sends the file's messages in order to every ticked output,
  // each logged as the raw SysEx sender logs it.
  void sysExFileGoesOutInOrderToEveryTickedOutput() {
    QMenu* tools = qobject_cast<QMenu*>(rig_.form->SendMidiOxFile1->associatedObjects().value(0));
    QVERIFY(tools != nullptr);
    const QList<QAction*> actions = tools->actions();
    QCOMPARE(actions.value(actions.indexOf(rig_.form->SendMidiOxFile1) + 1), rig_.form->SendSysExFile1);
    QCOMPARE(QString(rig_.form->SendSysExFile1->text()).remove('&'), QString("Send SysEx File..."));

    const std::vector<SysExMessage> messages{SysEx(6, 1), SysEx(3000, 2), SysEx(2, 3), SysEx(40, 4)};
    WriteSysExFile(places_.WorkFile("dump.syx").toStdString(), messages);
    answer_ = places_.WorkFile("dump.syx");
    rig_.form->SendSysExFile1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(dialogs_.size(), 1);
    QCOMPARE(dialogs_[0].Title, QString("Open SysEx File"));
    QCOMPARE(dialogs_[0].Filter, QString("SysEx|*.syx"));
    QCOMPARE(dialogs_[0].kind, FileDialog::Open);
    V sent;
    QStringList pane;
    for (const SysExMessage& m : messages) {
      sent.push_back(RecordedLine(2, m));
      sent.push_back(RecordedLine(0, m));
      pane << SentLines(2, m) << SentLines(0, m);
    }
    QCOMPARE(rig_.sent.Take(), sent);
    QCOMPARE(rig_.TakeSendPane(), pane);
  }

  // An output that refuses a message (1 MB, beyond what it carries) gets
  // none of it and a "Not sent" line with its reason; the other output
  // gets it whole, and the next message goes to both.
  void sysExFileMessageRefusedByAnOutputIsRefusedWhole() {
    rig_.sent.LimitSysEx(0, 65536);
    const std::vector<SysExMessage> messages{SysEx(1 << 20, 5), SysEx(9, 6)};
    WriteSysExFile(places_.WorkFile("big.syx").toStdString(), messages);
    answer_ = places_.WorkFile("big.syx");
    rig_.form->SendSysExFile1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(rig_.sent.Take(), (V{RecordedLine(2, messages[0]), RecordedLine(2, messages[1]), RecordedLine(0, messages[1])}));
    QCOMPARE(rig_.TakeSendPane(),
             SentLines(2, messages[0]) +
                 QStringList{"### Not sent to [#0]: SysEx of 1048576 bytes, Recorder 0 carries at most 65536"} +
                 SentLines(2, messages[1]) + SentLines(0, messages[1]));
  }

  // Cancel ends the pause between two messages and sends nothing more; no
  // second file can be started during the pause.
  void sysExFileCancelStopsSending() {
    places_.Settings().setValue("SysExFilePauseMs", 60000);
    const std::vector<SysExMessage> messages{SysEx(6, 1), SysEx(7, 2), SysEx(8, 3)};
    WriteSysExFile(places_.WorkFile("three.syx").toStdString(), messages);
    answer_ = places_.WorkFile("three.syx");
    bool cancelled = false;
    bool enabledMeanwhile = true;
    QTimer::singleShot(0, rig_.form.get(), [&] {
      enabledMeanwhile = rig_.form->SendSysExFile1->isEnabled();
      if (auto* progress = rig_.form->findChild<QProgressDialog*>()) {
        progress->cancel();
        cancelled = true;
      }
    });
    rig_.form->SendSysExFile1->trigger();
    places_.Settings().remove("SysExFilePauseMs");
    QVERIFY(cancelled);
    QVERIFY(!enabledMeanwhile);
    QVERIFY(rig_.form->SendSysExFile1->isEnabled());
    QCOMPARE(rig_.sent.Take(), (V{RecordedLine(2, messages[0]), RecordedLine(0, messages[0])}));
    QCOMPARE(rig_.TakeSendPane(), SentLines(2, messages[0]) + SentLines(0, messages[0]) + QStringList{"### Cancelled."});
  }

  // Through the loopback: the bytes of a file that WriteSysExFile wrote go
  // out byte for byte and arrive in the receive pane as they were written,
  // a 1 MB message whole among them.
  void sysExFileRoundTripThroughTheLoopback() {
    rig_.Stop();
    rig_.StartOnLoopback();
    const int in = rig_.form->lbxInputDevices->count() - 1;
    const int out = rig_.form->lbxOutputDevices->count() - 1;
    QCOMPARE(rig_.form->lbxOutputDevices->item(out)->text(), QString("Quillon Loopback"));
    rig_.form->lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    rig_.form->lbxOutputDevices->item(out)->setCheckState(Qt::Checked);
    QTRY_VERIFY(!rig_.monitor->Memo1->Text().isEmpty());  // the welcome lines
    rig_.monitor->Memo1->clear();

    // A value report of the device among them: its decoded line follows
    // its bytes in the receive pane.
    const std::vector<SysExMessage> messages{SysEx(6, 1), SysExMessage{0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0xF7},
                                             SysEx(1 << 20, 7), SysEx(3000, 8)};
    WriteSysExFile(places_.WorkFile("round.syx").toStdString(), messages);
    QFile file(places_.WorkFile("round.syx"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    answer_ = places_.WorkFile("round.syx");
    rig_.form->SendSysExFile1->trigger();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(ReceivedSysEx(rig_.monitor->Memo1).size(), written.size(), 60000);
    QVERIFY(ReceivedSysEx(rig_.monitor->Memo1) == written);
    QStringList pane;
    for (const SysExMessage& m : messages) pane << SentLines(out, m);
    QCOMPARE(rig_.TakeSendPane(), pane);
  }
};

QTEST_MAIN(ToolsFormTest)
#include "main_form_tools_test.moc"
