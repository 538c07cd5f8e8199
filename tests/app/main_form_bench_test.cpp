// The test bench as the main window runs it: Verify Table / Verify Row
// against the built-in simulated device and the loopback, Sweep Value on the
// loopback, Learn from Input from messages arriving at the loopback.

#include <QFile>
#include "monitor/monitor_view.h"
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "midi/simulator/simulator_backend.h"
#include "monitor/monitor_form.h"
#include "support/form_rig.h"
#include "table/table_file.h"
#include "verify/bench_actions.h"
#include "verify/verify_csv.h"
#include "verify/sweep_dialog.h"
#include "verify/verify_window.h"
#include "ui/app_settings.h"
#include "ui/file_dialog.h"

using namespace quillon;
using Rows = QList<QStringList>;

namespace {

// These numbers serve twice: Start() uses them as rows in the output and input lists, and the
// monitor shows them as the "[#0]" or "[#1]" in front of a message.
constexpr int kLoopback = 0;
constexpr int kDevice = 1;

}  // namespace

// A test calls Start() first, because that creates the form, and then Load() or LoadGm() to fill
// the table. Settings the device or the form should start with have to be written before Start().
// Messages arriving at the input are recorded by the callback Start() installs, and the tests read
// them through Received() and ReceivedMessages(). Checks end a test function early when they fail,
// so whatever must be undone belongs in cleanup().
class BenchFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;
  // What arrived at the loopback's input (data 2 of each Control Change).
  std::mutex receivedMutex_;
  // Guarded by receivedMutex_, like receivedMessages_. Both get one entry per Control Change, so
  // their sizes agree.
  std::vector<int> received_;
  // The same Control Changes whole, as "B0 07 64".
  QStringList receivedMessages_;

  // The loopback and the simulated device as the only MIDI API, the two windows,
  // and `port` ticked as output and input.
  void Start(int port, int baseChannel = 0) {
    // Has to come first: the form pointer below and the handler that captures it need the form the
    // rig creates here.
    rig_.StartOnLoopbackAndDevice();
    TForm1* form = rig_.form.get();
    MidiInput().OnMidiData = [this, form](int i, uint8_t s, uint8_t d1, uint8_t d2) {
      // The upper four bits give the kind of message, the lower four the channel: 0xB3 & 0xF0 is
      // 0xB0, so Control Changes of all 16 channels are recorded, while a note such as 0x90 is
      // not.
      if ((s & 0xF0) == 0xB0) {
        std::lock_guard lock(receivedMutex_);
        received_.push_back(d2);
        receivedMessages_ << QStringLiteral("%1 %2 %3")
                                 .arg(s, 2, 16, QLatin1Char('0'))
                                 .arg(d1, 2, 16, QLatin1Char('0'))
                                 .arg(d2, 2, 16, QLatin1Char('0'))
                                 .toUpper();
      }
      // The handler assigned here stands between the input and the form, so it has to pass each
      // message on itself; without this call Verify and Learn would see nothing. The lock's scope
      // has ended by now, so the router runs without receivedMutex_ held.
      form->Router().DoMidiInData(i, s, d1, d2);
    };
    // The index counts from 0: index 3 is channel 4 and gives the status byte B3.
    rig_.form->ComboBoxCCch->setCurrentIndex(baseChannel);
    rig_.form->lbxOutputDevices->item(port)->setCheckState(Qt::Checked);
    rig_.form->lbxInputDevices->item(port)->setCheckState(Qt::Checked);
  }

  // Row 0 of the grid is the heading, hence one row more than the data, and rows[0] lands in grid
  // row 1. That is why the tests address their first row as 1. The cells are send type, number,
  // name, value, a kind such as "Track" or "Ignore", and maximum.
  void Load(const Rows& rows) {
    TableGrid grid(static_cast<int>(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < rows[r].size(); ++c) grid.RowCells(r + 1).Set(static_cast<size_t>(c), rows[r][c].toStdString());
    }
    Use(std::move(grid));
  }
  // Replacing the grid changes the cells alone; RebuildItems() then has to bring sg_items into
  // line with them, since the tests compare both.
  void Use(TableGrid grid) {
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    rig_.form->StringGrid1TopLeftChanged();
  }
  void LoadGm() { Use(ReadTableFile(QUILLON_SOURCE_DIR "/data/gm_ccvals.csv")); }

  // Returns a copy taken under the lock, so a test can poll it while further messages are being
  // recorded.
  std::vector<int> Received() {
    std::lock_guard lock(receivedMutex_);
    return received_;
  }
  QStringList ReceivedMessages() {
    std::lock_guard lock(receivedMutex_);
    return receivedMessages_;
  }

  // Sync() writes the value out at once, so that what Start() creates afterwards reads it through
  // a settings object of its own.
  static void SetSetting(const char* name, int value) {
    AppSettings settings;
    settings.WriteInt(QString::fromLatin1(name), value);
    settings.Sync();
  }

  // Handles events while it waits, which the run needs to proceed. It gives false after 60 s, but
  // true at once when no run is under way, so a test that must know the run began looks at
  // Verifying() first.
  bool VerifyEnds() { return QTest::qWaitFor([this] { return !rig_.form->Verifying(); }, 60000); }

 private slots:
  void initTestCase() { QVERIFY(places_.Use()); }

  // Runs before each data row of each test. The settings outlast a test, so both values are
  // written anew here; a test that wants others overwrites them before its Start().
  void init() {
    errors_.clear();
    received_.clear();
    receivedMessages_.clear();
    // Generous: a loaded machine still answers in time.
    SetSetting("VerifyTimeoutMs", 5000);
    SetSetting("TestDeviceDelayMs", 1);
  }

  // Runs after a failed test too. The file dialog hook captures locals of the test by reference,
  // so it has to go before another test could open a dialog.
  void cleanup() {
    rig_.Stop();
    FileDialog::SetExecuteHook({});
  }

  // "%1" takes the value sent: for a row of 100 the device should answer "Value: <100>", and the
  // loopback, which returns the message itself, "Echo: <100>".
  void verifyTablePassesEveryRowOfTheGeneralMidiTable_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("answer");
    QTest::newRow("simulated device") << kDevice << "Value: <%1>";
    QTest::newRow("loopback echo") << kLoopback << "Echo: <%1>";
  }
  void verifyTablePassesEveryRowOfTheGeneralMidiTable() {
    QFETCH(int, port);
    QFETCH(QString, answer);
    Start(port, 3);
    LoadGm();
    rig_.form->VerifyTable1->trigger();
    // The trigger returns while the run is still going on, so the window is already visible here
    // and its caption has no counts yet.
    QVERIFY(rig_.form->Verifying());
    VerifyWindow* window = rig_.form->VerifyResults();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Verify Table"));
    QVERIFY(VerifyEnds());
    QVERIFY(errors_.isEmpty());
    const auto& results = window->Results();
    QCOMPARE(results.size(), size_t{35});
    for (const auto& r : results) {
      QVERIFY2(r.verdict == Verdict::Pass, (r.name + ": " + r.answer).c_str());
      QCOMPARE(QString::fromStdString(r.answer), answer.arg(r.valueSent));
    }
    QCOMPARE(window->windowTitle(), QString("Verify Table: 35 passed, 0 failed, 0 without answer"));
    QCOMPARE(window->List->rowCount(), 35);
    // The list counts its rows from 0, so row 9 is the tenth result: controller 7 with the value
    // 100. On base channel index 3 that is the message B3 07 64 looked for in the send pane below.
    QCOMPARE(window->List->item(9, 1)->text(), QString("Channel Volume"));
    QCOMPARE(window->List->item(9, 3)->text(), QString("100"));
    QCOMPARE(window->List->item(9, 5)->text(), QString("pass"));
    // Sent as SendRow sends: logged in the send pane, on the base channel.
    QVERIFY(rig_.monitor->Memo2->Text().contains(QString("[#%1] B3 07 64 (Controller)").arg(port)));

    // The list as a file.
    const QString file = places_.WorkFile("verify.csv");
    // Stands in for the user: it fills in the file name and returns true, as if the dialog had
    // been accepted.
    FileDialog::SetExecuteHook([&](FileDialog& d) {
      d.FileName = file;
      return true;
    });
    QTest::mouseClick(window->SaveAsCsv, Qt::LeftButton);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compares the whole file with the formatter's text for the same results, so a difference in
    // line ends or in a single byte fails.
    QCOMPARE(f.readAll().toStdString(), FormatVerifyCsv(results));
  }

  // The device listens on channel 1 only: the CC+1 row is refused; and a
  // device slower than the time-out gives no answer (its delay from the
  // settings).
  void verifyTableReportsRefusalsAndSilence_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("caption");
    // With the base channel 1, "CC+1" goes out on channel 2, which the device refuses; the CC row
    // on channel 1 passes.
    QTest::newRow("refused") << 1 << 5000 << QStringList{"pass Value: <100>", "fail Error: <1> [ CmdErr ]"}
                             << "Verify Table: 1 passed, 1 failed, 0 without answer";
    // The device needs 1500 ms and the run waits 50 ms per answer. The answer text stays empty, so
    // the joined string ends in the blank after the verdict.
    QTest::newRow("too slow") << 1500 << 50 << QStringList{"no answer ", "no answer "}
                              << "Verify Table: 0 passed, 0 failed, 2 without answer";
  }
  void verifyTableReportsRefusalsAndSilence() {
    QFETCH(int, delayMs);
    QFETCH(int, timeoutMs);
    QFETCH(QStringList, answers);
    QFETCH(QString, caption);
    // Both settings must be written before Start(), which sets the simulated device up with the
    // delay; the comparison after it proves that the delay got there (1500 ms is 1,500,000 us).
    SetSetting("TestDeviceDelayMs", delayMs);
    SetSetting("VerifyTimeoutMs", timeoutMs);
    Start(kDevice);
    QCOMPARE(rig_.device->Config().delay, std::chrono::microseconds(delayMs * 1000));
    // SetConfig() takes the whole configuration, so the current delay is handed back along with
    // the channel mask. In 0x0001 just bit 0 is set, for channel 1.
    rig_.device->SetConfig({rig_.device->Config().delay, 0x0001});
    // The Ignore row stands in the middle on purpose: it yields no result, so the second result
    // has index 1 but belongs to table row 3. That tells the row number kept in a result from its
    // place in the list.
    Load({{"CC", "7", "Volume", "100", "Track", "127"},
          {"CC", "1", "Skipped", "5", "Ignore", "127"},
          {"CC+1", "7", "Volume 2", "90", "Track", "127"}});
    rig_.form->VerifyTableClick();
    QVERIFY(VerifyEnds());
    QStringList found;
    for (const auto& r : rig_.form->VerifyResults()->Results()) {
      found << QString::fromStdString(std::string(VerdictText(r.verdict)) + " " + r.answer);
    }
    QCOMPARE(found, answers);
    QCOMPARE(rig_.form->VerifyResults()->Results()[1].row, 3);
    QCOMPARE(rig_.form->VerifyResults()->windowTitle(), caption);
  }

  void verifyRowVerifiesTheActiveRowOnly() {
    Start(kDevice);
    LoadGm();
    // Any row but the first will do, as it shows that the result carries the table's row number
    // and not its own index 0.
    rig_.form->StringGrid1->SetRow(10);
    rig_.form->VerifyRow1->trigger();
    QVERIFY(VerifyEnds());
    const auto& results = rig_.form->VerifyResults()->Results();
    QCOMPARE(results.size(), size_t{1});
    QCOMPARE(results[0].row, 10);
    QCOMPARE(results[0].verdict, Verdict::Pass);
    // Verify Row reports in the same window under the same caption as Verify Table, with counts
    // for its one row.
    QCOMPARE(rig_.form->VerifyResults()->windowTitle(), QString("Verify Table: 1 passed, 0 failed, 0 without answer"));
  }

  void verifyRefusesWhatItCannotDo() {
    Start(kDevice);
    // The input is still ticked here, so the Ignore row is the sole reason to refuse. Below it is
    // the other way round: a row that can be verified, but no ticked input.
    Load({{"CC", "7", "Volume", "100", "Ignore", "127"}});
    rig_.form->VerifyTable1->trigger();
    QCOMPARE(errors_, QStringList{"The table has no row to verify: every row is Ignore."});
    rig_.form->lbxInputDevices->item(kDevice)->setCheckState(Qt::Unchecked);
    Load({{"CC", "7", "Volume", "100", "Track", "127"}});
    rig_.form->VerifyTable1->trigger();
    QCOMPARE(errors_.last(), QString("Verify Table needs a ticked MIDI input: the device's messages arrive there."));
    QVERIFY(!rig_.form->Verifying());
  }

  // A flood of wrong answers on the input while the loopback echoes the
  // right one: no row passes, and the window goes on handling events.
  void aFloodOfWrongAnswersNeverPasses() {
    Start(kLoopback);
    Load({{"CC", "7", "Volume", "100", "Track", "127"},
          {"CC", "11", "Expression", "90", "Track", "127"},
          {"CC", "10", "Pan", "64", "Track", "127"}});
    // Shared with the flood thread, which looks at it in both of its loops, so that even a long
    // catch-up ends soon after it is set.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      // Three wrong answers every 200 us, paced by the clock: a short sleep
      // may return at once (Windows' timers count milliseconds), and the
      // flood must be the same everywhere.
      const auto start = std::chrono::steady_clock::now();
      long rounds = 0;
      uint8_t wrong = 0;
      while (!stop.load()) {
        // The number of rounds that should have been sent by now. If a sleep takes 1 ms, due has
        // grown by 5 and the loop below sends five rounds, 15 messages, in one go; if a sleep
        // returns early, due may be unchanged and nothing is sent.
        const long due = static_cast<long>((std::chrono::steady_clock::now() - start) / std::chrono::microseconds(200));
        for (; rounds < due && !stop.load(); ++rounds) {
          // Calls the router straight from this thread, past the input's handler, so nothing of
          // the flood is recorded in received_. The three controllers are those of the three rows,
          // on their channel; a wrong value thus looks like an answer to the row being verified.
          for (uint8_t controller : {7, 11, 10}) rig_.form->Router().DoMidiInData(kLoopback, 0xB0, controller, wrong);
          wrong = static_cast<uint8_t>((wrong + 1) % 50);  // never the values sent
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    int ticks = 0;
    QTimer ticker;
    // Counts the timer events the main thread gets round to during the run. Were the flood to
    // starve the event loop, the count would stay at 0.
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    rig_.form->VerifyTableClick();
    // Kept in a variable and checked after the join: a failing QVERIFY returns from the function,
    // and destroying a thread that has not been joined ends the program.
    const bool ended = VerifyEnds();
    stop = true;
    flood.join();
    QVERIFY(ended);
    QCOMPARE(rig_.form->VerifyResults()->Results().size(), size_t{3});
    // The verdict must be Fail, not a missing answer: the wrong values did count as answers.
    for (const auto& r : rig_.form->VerifyResults()->Results()) QCOMPARE(r.verdict, Verdict::Fail);
    QVERIFY(ticks > 0);
  }

  // Max 4 at 1,000 steps per second on the loopback: 0,1,2,3,4,3,2,1,0,...,
  // then the value from before; Stop or Escape ends it at once.
  void sweepGoesUpAndDownAndRestores_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop") << false;
    QTest::newRow("Escape") << true;
  }
  void sweepGoesUpAndDownAndRestores() {
    QFETCH(bool, escape);
    Start(kLoopback);
    // The value 2 lies between the ends 0 and 4, so the restored value differs from both turning
    // points.
    Load({{"CC", "7", "Volume", "2", "Track", "4"}});
    rig_.form->StringGrid1->SetRow(1);
    rig_.form->SweepValue1->trigger();
    SweepDialog* dialog = rig_.form->SweepWindow();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Sweep Value"));
    QCOMPARE(dialog->Rate->value(), 20);
    QVERIFY(dialog->Start->isDefault());
    dialog->Rate->setValue(1000);
    QTest::mouseClick(dialog->Start, Qt::LeftButton);
    QVERIFY(rig_.form->Sweeping());
    // One cycle has 8 steps, so 20 messages cover two full cycles and a half, with both turning
    // points.
    QVERIFY(QTest::qWaitFor([this] { return Received().size() >= 20; }, 20000));
    // The track bar and the cell follow the row's value.
    QCOMPARE(rig_.form->TrackBar1->value(), rig_.form->sg_items[1].value);
    QCOMPARE(rig_.form->StringGrid1->Model()->ShownText(col_value, 1), QString::number(rig_.form->sg_items[1].value));
    if (escape) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(dialog->Stop, Qt::LeftButton);
    }
    QVERIFY(!rig_.form->Sweeping());
    // Each Control Change the form sends makes one "(Controller)" line in the send pane, so the
    // lines count the messages sent.
    const auto sentLines = [this] { return rig_.monitor->Memo2->Text().count("(Controller)"); };
    // Read right after Stop or Escape, so it includes the message that restores the value.
    const int sentAtStop = sentLines();
    // At 1,000 steps per second a sweep still running would add some 50 lines in this time.
    QTest::qWait(50);
    QCOMPARE(sentLines(), sentAtStop);
    // Messages reach the input later than they are logged as sent, so the test waits until both
    // counts agree before it looks at the order.
    QVERIFY(QTest::qWaitFor([&] { return static_cast<int>(Received().size()) == sentAtStop; }, 5000));
    const std::vector<int> got = Received();
    // One period; 0 and 4 appear once each, as the sweep doesn't repeat a value when it turns.
    // Message 8 has index 8 % 8 = 0 and is 0 again.
    static const int kCycle[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    // The bound leaves out the last message, which is the restored 2 and no part of the cycle.
    for (size_t i = 0; i + 1 < got.size(); ++i) QCOMPARE(got[i], kCycle[i % 8]);
    QCOMPARE(got.back(), 2);
    QCOMPARE(rig_.form->sg_items[1].value, 2);
    QCOMPARE(rig_.form->TrackBar1->value(), 2);
    QCOMPARE(rig_.form->StringGrid1->Model()->ShownText(col_value, 1), QString("2"));
    // Start is usable again.
    QVERIFY(dialog->Start->isEnabled());
  }

  // The value editors' path to the wire for the 14-bit rows: the bytes
  // that arrive back on the loopback at the edges of both halves, and, with
  // decoding on, the monitor's decoded lines of an RPN14 or NRPN14 setting
  // (the upper 7 bits after the 6, the 14-bit value after the 38), in the
  // send pane and in the receive pane.
  void fourteenBitRowsArriveOnTheLoopback_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("first");   // the messages before the value
    QTest::addColumn<QString>("decoded");     // "%1": the value; empty for none
    // A CC14 row sends its two controllers with no number before them, and the monitor has no
    // decoded line for it.
    QTest::newRow("CC14") << "CC14" << "7" << QStringList{} << QString();
    QTest::newRow("RPN14") << "RPN14" << "$0002" << QStringList{"B0 65 00", "B0 64 02"}
                           << "[#0] RPN $0002 (2) = %1, channel 1";
    // The number is split into 7-bit halves: 1000 = 7 * 128 + 104, bytes 07 and 68. "$0768" is
    // these two bytes side by side, not 1000 in ordinary hexadecimal.
    QTest::newRow("NRPN14") << "NRPN14" << "1000" << QStringList{"B0 63 07", "B0 62 68"}
                            << "[#0] NRPN $0768 (1000) = %1, channel 1";
  }
  void fourteenBitRowsArriveOnTheLoopback() {
    QFETCH(QString, type);
    QFETCH(QString, number);
    QFETCH(QStringList, first);
    QFETCH(QString, decoded);
    Start(kLoopback);
    rig_.monitor->SendPane()->decodeAction->setChecked(true);
    rig_.monitor->ReceivePane()->decodeAction->setChecked(true);
    // The row starts at 1 so that the first value set below, 0, is a change; setting a slider to
    // the value it already has reports no change.
    Load({{type, number, "Wide", "1", "Track", "16383"}});
    rig_.form->StringGrid1->SetRow(1);
    // 127 and 128 are the step where the lower half runs over: 00 7F becomes 01 00. In the shown
    // text the value is in ordinary hexadecimal, so 128 is $0080, unlike the parameter number.
    const struct {
      int value;
      const char* msb;
      const char* lsb;
      const char* shown;
    } values[] = {{0, "00", "00", "0 ($0000)"},
                  {127, "00", "7F", "127 ($007F)"},
                  {128, "01", "00", "128 ($0080)"},
                  {8192, "40", "00", "8192 ($2000)"},
                  {16383, "7F", "7F", "16383 ($3FFF)"}};
    QStringList expected;
    const bool cc14 = type == "CC14";
    for (const auto& v : values) {
      // Each new value should send the whole sequence again, parameter number included. The lower
      // half goes to the controller 32 above the upper one: 07 and 27 for the CC14 row, 06 and 26
      // for data entry.
      rig_.form->TrackBar1->setValue(v.value);
      expected << first
               << QString("B0 %1 %2").arg(cc14 ? "07" : "06", v.msb) << QString("B0 %1 %2").arg(cc14 ? "27" : "26", v.lsb);
    }
    // Waits for enough messages, then compares the full lists, so one too many or one out of order
    // fails as well.
    QVERIFY(QTest::qWaitFor([&] { return ReceivedMessages().size() >= expected.size(); }, 10000));
    QCOMPARE(ReceivedMessages(), expected);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    if (decoded.isEmpty()) return;
    for (MonitorView* pane : {rig_.monitor->Memo2, rig_.monitor->Memo1}) {
      QStringList lines;
      const bool all = QTest::qWaitFor(
          [&] {
            lines = pane->Text().split('\n').filter(QRegularExpression("^\\[#0\\] N?RPN "));
            // Five values with two decoded lines each.
            return lines.size() >= 10;
          },
          10000);
      QVERIFY2(all, qPrintable(pane->Text()));
      QStringList wanted;
      // After controller 6 just the upper half is known, after 38 the whole value: 128 gives "= 1"
      // and then "= 128 ($0080)".
      for (const auto& v : values) wanted << decoded.arg(v.value >> 7) << decoded.arg(v.shown);
      QCOMPARE(lines, wanted);
    }
  }

  // RPN/NRPN decoding is off on a fresh start. Turned on, each decoded line
  // is the very next line after the data entry that completes it, in both
  // panes, and Send all's "### Done." comes after all of them; a 38 adds
  // the 14-bit line.
  void decodedLinesFollowTheirDataEntryAtOnce() {
    // No monitor settings: a fresh start.
    QSettings settings = places_.Settings();
    // allKeys() returns a list of its own, so keys can be removed while looping over it. This has
    // to happen before Start() creates the monitor.
    for (const QString& key : settings.allKeys()) {
      if (key.startsWith("Monitor")) settings.remove(key);
    }
    settings.sync();
    Start(kLoopback);
    // The first two rows send three messages each and the 14-bit row four, 10 in all. 8256 is 64 *
    // 128 + 64, so both its halves are 40, and its upper half alone decodes as 64.
    Load({{"NRPN", "1000", "A", "64", "Numeric", "127"},
          {"NRPN", "$0102", "B", "5", "Numeric", "127"},
          {"NRPN14", "1000", "C", "8256", "Numeric", "16383"}});
    const QRegularExpression controller("^\\[#0\\] B0 ");
    // Counts raw messages: decoded lines have "NRPN" after the port and don't match, so the count
    // is 10 with decoding on or off.
    const auto received = [&] { return rig_.monitor->Memo1->Text().split('\n').filter(controller).size(); };

    rig_.form->SendAllCCs1->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(received(), 10, 10000);
    // "RPN $" is part of "NRPN $" too, so one search covers both kinds of decoded line.
    for (MonitorView* pane : {rig_.monitor->Memo1, rig_.monitor->Memo2}) QVERIFY(!pane->Text().contains("RPN $"));

    rig_.monitor->Memo1->clear();
    rig_.monitor->Memo2->clear();
    // trigger() flips the action, so this turns decoding on just because it was off before, as a
    // fresh start requires.
    rig_.monitor->ReceivePane()->decodeAction->trigger();
    rig_.monitor->SendPane()->decodeAction->trigger();
    rig_.form->SendAllCCs1->trigger();
    // The 10 messages and 4 decoded lines, two of those from the 14-bit row: one after its 06 and
    // one after its 26.
    const QStringList lines = {"[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)",
                               "[#0] B0 06 40 (Controller)", "[#0] NRPN $0768 (1000) = 64, channel 1",
                               "[#0] B0 63 01 (Controller)", "[#0] B0 62 02 (Controller)",
                               "[#0] B0 06 05 (Controller)", "[#0] NRPN $0102 (130) = 5, channel 1",
                               "[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)",
                               "[#0] B0 06 40 (Controller)", "[#0] NRPN $0768 (1000) = 64, channel 1",
                               "[#0] B0 26 40 (Controller)", "[#0] NRPN $0768 (1000) = 8256 ($2040), channel 1"};
    // Compared with no wait: the send pane has to be complete, "### Done." included, when the
    // trigger returns. The receive pane below must be waited for.
    QCOMPARE(rig_.monitor->Memo2->Text().split('\n'),
             QStringList{"### Send all Panel Controls to MIDI"} + lines + QStringList{"### Done."});
    QTRY_COMPARE_WITH_TIMEOUT(received(), 10, 10000);
    QCOMPARE(rig_.monitor->Memo1->Text().split('\n'), lines);
    // Nothing comes later.
    QTest::qWait(150);
    // 14 lines, plus the heading and "### Done." in the send pane.
    QCOMPARE(rig_.monitor->Memo2->LineCount(), lines.size() + 2);
    QCOMPARE(rig_.monitor->Memo1->LineCount(), lines.size());
  }

  // Verify of 14-bit rows in the window: the device's two reports and the
  // loopback's echo both give the 14-bit value.
  void verifyTablePassesFourteenBitRows_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("answer");
    QTest::newRow("simulated device") << kDevice << "Value: <%1>";
    QTest::newRow("loopback echo") << kLoopback << "Echo: <%1>";
  }
  void verifyTablePassesFourteenBitRows() {
    QFETCH(int, port);
    QFETCH(QString, answer);
    Start(port, 2);
    Load({{"CC14", "7", "Volume", "8192", "Track", "16383"},
          {"RPN14", "$0000", "Bend", "16383", "Track", "16383"},
          {"NRPN14", "$0768", "Cutoff", "128", "Bits", "16383"}});
    rig_.form->VerifyTable1->trigger();
    QVERIFY(VerifyEnds());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const auto& results = rig_.form->VerifyResults()->Results();
    QCOMPARE(results.size(), size_t{3});
    // In the order of the table rows: an upper half alone (40 00), both halves full (7F 7F), and
    // the smallest value that needs the upper half (01 00).
    const int values[] = {8192, 16383, 128};
    for (size_t i = 0; i < results.size(); ++i) {
      QVERIFY2(results[i].verdict == Verdict::Pass, (results[i].name + ": " + results[i].answer).c_str());
      QCOMPARE(results[i].valueSent, values[i]);
      QCOMPARE(QString::fromStdString(results[i].answer), answer.arg(values[i]));
    }
  }

  // A sweep of a 14-bit row runs over its 14-bit maximum: each step sends
  // both halves, and Stop sends the value from before, above 7 bits.
  void sweepOfAFourteenBitRowSendsBothHalves() {
    Start(kLoopback);
    Load({{"CC14", "5", "Wide", "10000", "Track", "16383"}});
    rig_.form->StringGrid1->SetRow(1);
    QCOMPARE(rig_.form->TrackBar1->maximum(), 16383);
    rig_.form->SweepValue1->trigger();
    SweepDialog* dialog = rig_.form->SweepWindow();
    QVERIFY(dialog);
    dialog->Rate->setValue(1000);
    QTest::mouseClick(dialog->Start, Qt::LeftButton);
    // Two messages per step, so at least about 20 steps, far below the maximum of 16383.
    QVERIFY(QTest::qWaitFor([this] { return ReceivedMessages().size() >= 40; }, 20000));
    QTest::mouseClick(dialog->Stop, Qt::LeftButton);
    QVERIFY(!rig_.form->Sweeping());
    const int sentAtStop = static_cast<int>(rig_.monitor->Memo2->Text().count("(Controller)"));
    QVERIFY(QTest::qWaitFor([&] { return ReceivedMessages().size() == sentAtStop; }, 5000));
    const QStringList got = ReceivedMessages();
    // An odd count would mean that Stop had cut a value in two, with its upper half sent and its
    // lower half not.
    QCOMPARE(got.size() % 2, 0);
    // Step k sends the value k (the sweep is far from its top).
    for (qsizetype i = 0; i + 2 < got.size(); i += 2) {
      const qsizetype k = i / 2;
      QCOMPARE(got[i], QString("B0 05 %1").arg(k >> 7, 2, 16, QLatin1Char('0')).toUpper());
      QCOMPARE(got[i + 1], QString("B0 25 %1").arg(k & 0x7F, 2, 16, QLatin1Char('0')).toUpper());
    }
    // 10000 = 78 * 128 + 16.
    QCOMPARE(got.mid(got.size() - 2), (QStringList{"B0 05 4E", "B0 25 10"}));
    QCOMPARE(rig_.form->sg_items[1].value, 10000);
    QCOMPARE(rig_.form->TrackBar1->value(), 10000);
  }

  // Where a case has several messages, "sent" is the last one of the learned row going out again,
  // which is on the base channel even if the control was learned from another.
  void learnSetsTheActiveRowFromTheNextController_data() {
    QTest::addColumn<int>("base");
    QTest::addColumn<QList<int>>("bytes");  // three per message
    QTest::addColumn<QStringList>("row");   // send type, number, value
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sent");
    QTest::newRow("CC on the base channel")
        << 0 << QList<int>{0xB0, 7, 100} << QStringList{"CC", "7", "100"} << "Learned CC 7 = 100 (channel 1)."
        << "[#0] B0 07 64 (Controller)";
    // Base index 1 is channel 2, and status B3 is channel 4, two above it: CC+2.
    QTest::newRow("CC on base + 2")
        << 1 << QList<int>{0xB3, 10, 32} << QStringList{"CC+2", "10", "32"} << "Learned CC+2 10 = 32 (channel 4)."
        << "[#0] B3 0A 20 (Controller)";
    // The note on channel 10 comes first and must be passed over. Channel 10 is 9 above the base,
    // beyond the reach of CC+3, so the row falls back to CC.
    QTest::newRow("CC on another channel")
        << 0 << QList<int>{0x99, 60, 1, 0xB9, 7, 80} << QStringList{"CC", "7", "80"}
        << "Learned CC 7 = 80 on channel 10, not the base channel 1 or up to 3 above it: taken as CC."
        << "[#0] B0 07 50 (Controller)";
    QTest::newRow("NRPN") << 0 << QList<int>{0xB0, 99, 7, 0xB0, 98, 104, 0xB0, 6, 64}
                          << QStringList{"NRPN", "$0768", "64"} << "Learned NRPN $0768 = 64 (channel 1)."
                          << "[#0] B0 06 40 (Controller)";
    // 64 * 128 + 32 = 8224. The 38 after the 6 turns what would be a 7-bit RPN into RPN14.
    QTest::newRow("RPN with controller 38")
        << 0 << QList<int>{0xB0, 101, 0, 0xB0, 100, 2, 0xB0, 6, 64, 0xB0, 38, 32}
        << QStringList{"RPN14", "$0002", "8224", "16383"} << "Learned RPN14 $0002 = 8224 (channel 1)."
        << "[#0] B0 26 20 (Controller)";
    QTest::newRow("NRPN with controller 38")
        << 1 << QList<int>{0xB1, 99, 7, 0xB1, 98, 104, 0xB1, 6, 127, 0xB1, 38, 127}
        << QStringList{"NRPN14", "$0768", "16383", "16383"} << "Learned NRPN14 $0768 = 16383 (channel 2)."
        << "[#0] B1 26 7F (Controller)";
    // 37 is 5 + 32, the partner for the lower half: 64 * 128 + 1 = 8193.
    QTest::newRow("controller pair 5 / 37")
        << 0 << QList<int>{0xB0, 5, 64, 0xB0, 37, 1} << QStringList{"CC14", "5", "8193", "16383"}
        << "Learned CC14 5 = 8193 (channel 1)." << "[#0] B0 25 01 (Controller)";
    QTest::newRow("controller pair on another channel")
        << 0 << QList<int>{0xB2, 0, 1, 0xB2, 32, 0} << QStringList{"CC14", "0", "128", "16383"}
        << "Learned CC14 0 = 128 on channel 3, not the base channel 1: taken as CC14." << "[#0] B0 20 00 (Controller)";
    // 38 is not 5 + 32, so the two are no pair: controller 5 is learned by itself with 7 bits, and
    // the maximum stays 127.
    QTest::newRow("controller 5 and another controller")
        << 0 << QList<int>{0xB0, 5, 64, 0xB0, 38, 1} << QStringList{"CC", "5", "64", "127"}
        << "Learned CC 5 = 64 (channel 1)." << "[#0] B0 05 40 (Controller)";
  }
  void learnSetsTheActiveRowFromTheNextController() {
    QFETCH(int, base);
    QFETCH(QList<int>, bytes);
    QFETCH(QStringList, row);
    QFETCH(QString, status);
    QFETCH(QString, sent);
    Start(kLoopback, base);
    Load({{"CC", "1", "Modulation", "0", "Track", "127"}, {"CC", "2", "Breath", "0", "Track", "127"}});
    rig_.form->StringGrid1->SetRow(2);
    // The shortcut is sent as a key press, so the window has to be active and the grid focused
    // first.
    rig_.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig_.form.get()));
    rig_.form->StringGrid1->setFocus();
    QTest::keyClick(rig_.form->StringGrid1, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(rig_.form->Learning());
    QCOMPARE(rig_.form->StatusBar->currentMessage(), QString("Move a control on the device... (Esc cancels)"));
    // The messages go out at the loopback's output and come back at its input, taking the way a
    // device's messages would.
    for (int i = 0; i + 2 < bytes.size(); i += 3) {
      MidiOutput().Send(kLoopback, static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                        static_cast<uint8_t>(bytes[i + 2]));
    }
    QVERIFY(QTest::qWaitFor([this] { return !rig_.form->Learning(); }, 10000));
    const StringGridModel& model = *rig_.form->StringGrid1->Model();
    // A learned 14-bit control takes the 14-bit range when the row's
    // maximum was of 7 bits.
    if (row.size() < 4) row << "127";
    QCOMPARE((QStringList{model.ShownText(col_send_type, 2), model.ShownText(col_param_nr, 2),
                          model.ShownText(col_value, 2), model.ShownText(col_max, 2)}),
             row);
    QCOMPARE(rig_.form->StatusBar->currentMessage(), status);
    // The record took the row, and the row went out at once.
    QCOMPARE(static_cast<int>(rig_.form->sg_items[2].send_type), rig_.form->ComboBoxSendType->findText(row[0]));
    // Learn's own sending makes this line; the messages the test sent through MidiOutput() are not
    // logged in the send pane, as the test of a cancelled Learn shows.
    QVERIFY2(rig_.monitor->Memo2->Text().contains(sent), qPrintable(rig_.monitor->Memo2->Text()));
    // The other row is untouched.
    QCOMPARE(model.ShownText(col_param_nr, 1), QString("1"));
  }

  void learnEndsOnTimeOutOrEscape_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("status");
    // The "1 s" is the 1000 ms the test sets for this case; the Escape case gets 60 s, so that the
    // time-out can't come before the key.
    QTest::newRow("time-out") << false << "No controller arrived within 1 s: Learn from Input ended.";
    QTest::newRow("Escape") << true << "Learn from Input cancelled.";
  }
  void learnEndsOnTimeOutOrEscape() {
    QFETCH(bool, escape);
    QFETCH(QString, status);
    Start(kLoopback);
    Load({{"CC", "1", "Modulation", "0", "Track", "127"}});
    // Long enough that a busy machine still sees Learn waiting after the
    // note below.
    rig_.form->Bench().LearnTimeout = escape ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(1000);
    rig_.form->StringGrid1->SetRow(1);
    rig_.form->LearnFromInput1->trigger();
    QVERIFY(rig_.form->Learning());
    // A note is no controller.
    MidiOutput().Send(kLoopback, 0x90, 60, 100);
    // Gives the note time to come back through the loopback, so that Learning() below is asked
    // after its arrival.
    QTest::qWait(50);
    QVERIFY(rig_.form->Learning());
    if (escape) QTest::keyClick(rig_.form->StringGrid1, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([this] { return !rig_.form->Learning(); }, 10000));
    QCOMPARE(rig_.form->StatusBar->currentMessage(), status);
    // Nothing learned, nothing sent; a controller now changes nothing.
    MidiOutput().Send(kLoopback, 0xB0, 7, 100);
    QTest::qWait(50);
    QCOMPARE(rig_.form->StringGrid1->Model()->ShownText(col_param_nr, 1), QString("1"));
    // A Control Change has just gone out through MidiOutput(), yet the pane must hold none: it
    // shows what the form sends, and a Learn that has ended sends nothing.
    QVERIFY(!rig_.monitor->Memo2->Text().contains("(Controller)"));
  }
};

// Supplies main() with the application object the windows need. The class has Q_OBJECT and is
// defined in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(BenchFormTest)
#include "main_form_bench_test.moc"
