#include <QAction>
#include <QScrollBar>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/form_rig.h"
#include "app/main_form.h"
#include "midi/backends.h"
#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"

using namespace quillon;

// The monitor window and the port lists, over the loopback alone, with
// temporary settings.
class MonitorFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;

  static QStringList Lines(MonitorView* pane) { return pane->Text().split(QLatin1Char('\n')); }

 private slots:
  void initTestCase() {
    testing::UseLoopbackOnly();
    QVERIFY(places_.Use());
    testing::FailOnErrors();
  }
  void cleanupTestCase() { testing::EndDriver(); }
  void init() { places_.Settings().clear(); }

  void opensWithItsDesignAndWelcome() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    QCOMPARE(monitor.windowTitle(), QString("MIDI Monitor"));
    QVERIFY(monitor.windowFlags() & Qt::Tool);
    QVERIFY(monitor.isVisible());
    QCOMPARE(monitor.width(), 594);
    QCOMPARE(monitor.minimumWidth(), monitor.maximumWidth());
    QCOMPARE(monitor.Label1->text(), QString("MIDI Receive"));
    QCOMPARE(monitor.Label2->geometry().topLeft(), QPoint(304, 8));
    QVERIFY(monitor.Label2->width() >= monitor.Label2->sizeHint().width());
    QCOMPARE(monitor.Memo1->geometry().topLeft(), QPoint(8, 31));
    QCOMPARE(monitor.Memo2->geometry().topLeft(), QPoint(304, 31));
    QCOMPARE(monitor.Memo1->width(), 280);
    const QStringList welcome = Lines(monitor.Memo1);
    QCOMPARE(welcome.size(), 4);
    QCOMPARE(welcome[0], QString("### Welcome to Quillon!"));
    QVERIFY(welcome[1].startsWith("### ") && welcome[2].startsWith("### "));
    QCOMPARE(welcome[3], QString());
    QVERIFY(monitor.Memo2->Text().isEmpty());
    // Taller windows give the panes the height; their width stays.
    monitor.resize(594, 600);
    QCOMPARE(monitor.Memo1->height(), 322 + 600 - 361);
    QCOMPARE(monitor.Memo2->width(), 280);
  }

  void sendLogLines() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.LogSent(0, 0xB0, 7, 100, "Controller");
    monitor.LogSent(2, 0x80, 60, 0, "Note OFF");
    monitor.LogSent(1, 0x0A, 0xFF, 0, "");
    QCOMPARE(Lines(monitor.Memo2),
             QStringList({"[#0] B0 07 64 (Controller)", "[#2] 80 3C 00 (Note OFF)", "[#1] 0A FF 00 ()"}));
  }

  void closingHidesAndTheMenuShowsEverythingLoggedMeanwhile() {
    testing::OpenWindows windows;
    TForm1& form1 = *windows.form;
    TForm3& monitor = *windows.monitor;
    monitor.close();
    QVERIFY(!monitor.isVisible());
    for (int i = 0; i < 200; ++i) monitor.LogSent(0, 0xB0, 7, static_cast<uint8_t>(i % 128), "Controller");
    form1.MonitorWindow1->trigger();
    QVERIFY(monitor.isVisible());
    QCOMPARE(monitor.Memo2->LineCount(), 200);
    QCOMPARE(monitor.Memo2->verticalScrollBar()->value(), monitor.Memo2->verticalScrollBar()->maximum());
    QCOMPARE(form1.MonitorWindow1->shortcut(), QKeySequence("Ctrl+M"));
  }

  void placementIsKept() {
    int height = 0;
    {
      IncomingQueue queue;
      TForm3 monitor(queue);
      monitor.move(300, 200);
      monitor.resize(594, 700);
      height = monitor.frameGeometry().height();
    }
    QCOMPARE(places_.Settings().value("MonitorFormTop").toInt(), 200);
    QCOMPARE(places_.Settings().value("MonitorFormLeft").toInt(), 300);
    QCOMPARE(places_.Settings().value("MonitorFormHeight").toInt(), height);
    {
      IncomingQueue queue;
      TForm3 monitor(queue);
      QCoreApplication::processEvents();
      QCOMPARE(monitor.pos(), QPoint(300, 200));
      QCOMPARE(monitor.frameGeometry().height(), height);
    }
    // A stored height below the minimum gives the minimum.
    places_.Settings().setValue("MonitorFormHeight", 120);
    IncomingQueue queue;
    TForm3 monitor(queue);
    QCoreApplication::processEvents();
    QCOMPARE(monitor.frameGeometry().height(), TForm3::kMinOuterHeight);
  }

  // A stored place is applied where the window's top edge can be grabbed on
  // a screen; off every screen the window opens where it opens without
  // stored values. A height below the design gives at least the design.
  void storedPlaceOffEveryScreenIsNotApplied_data() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("applied");
    QTest::newRow("on the screen") << 300 << 200 << 500 << true;
    QTest::newRow("left beyond every screen") << 99999 << 200 << 500 << false;
    QTest::newRow("top above every screen") << 300 << screen.top() - 1 << 500 << false;
    QTest::newRow("top below every screen") << 300 << screen.bottom() + 1 << 500 << false;
    QTest::newRow("left before every screen") << screen.left() - 99999 << 200 << 500 << false;
    QTest::newRow("a negative height") << 300 << 200 << -5 << true;
  }

  void storedPlaceOffEveryScreenIsNotApplied() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, height);
    QFETCH(bool, applied);
    QPoint unplaced;
    int designHeight = 0;
    {
      IncomingQueue queue;
      TForm3 monitor(queue);
      QCoreApplication::processEvents();
      unplaced = monitor.pos();
      designHeight = monitor.frameGeometry().height();
    }
    places_.Settings().setValue("MonitorFormLeft", left);
    places_.Settings().setValue("MonitorFormTop", top);
    places_.Settings().setValue("MonitorFormHeight", height);
    IncomingQueue queue;
    TForm3 monitor(queue);
    QCoreApplication::processEvents();
    if (applied) {
      QCOMPARE(monitor.pos(), QPoint(left, top));
    } else {
#ifdef _WIN32
      // Windows places each new window a step further (cascading): the
      // system's place is not one point, but never the stored one.
      QVERIFY(monitor.pos() != QPoint(left, top));
      QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(monitor.pos()));
      Q_UNUSED(unplaced);
#else
      QCOMPARE(monitor.pos(), unplaced);
#endif
    }
    QCOMPARE(monitor.frameGeometry().height(), std::max(height, designHeight));
  }

  // Ticking opens, unticking closes, Refresh closes every ticked port and
  // rebuilds the lists unticked; a message sent to the loopback shows on
  // the right (as sent) and on the left (as received).
  void portListsOpenAndCloseAndTheLoopbackShowsBothWays() {
    testing::OpenWindows windows;
    TForm1& form1 = *windows.form;
    TForm3& monitor = *windows.monitor;
    QCOMPARE(form1.lbxInputDevices->count(), MidiInput().Count());
    QCOMPARE(form1.lbxOutputDevices->count(), MidiOutput().Count());
    const int in = form1.lbxInputDevices->count() - 1;
    const int out = form1.lbxOutputDevices->count() - 1;
    QCOMPARE(form1.lbxInputDevices->item(in)->text(), QString("Quillon Loopback"));
    QCOMPARE(form1.lbxOutputDevices->item(out)->text(), QString("Quillon Loopback"));
    QVERIFY(form1.lbxOutputDevices->selectedItems().isEmpty());

    form1.lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    form1.lbxOutputDevices->item(out)->setCheckState(Qt::Checked);
    QVERIFY(MidiInput().IsOpen(in));
    QVERIFY(MidiOutput().IsOpen(out));
    QVERIFY(form1.OutputTicked(out));

    MidiOutput().Send(out, 0x90, 0x3C, 0x40);
    monitor.LogSent(out, 0x90, 0x3C, 0x40, "Note ON");
    MidiOutput().SendSysEx(out, std::string_view("F0 00 20 04 33 06 05 1A F7"));
    const QString expected = QString("[#%1] 90 3C 40 (Note ON)").arg(in);
    QTRY_VERIFY(Lines(monitor.Memo1).contains("Value: <666>"));
    const QStringList received = Lines(monitor.Memo1);
    QCOMPARE(received.mid(4), QStringList({expected, QString("[#%1] (9 Bytes SysEx)").arg(in),
                                           "F0 00 20 04 33 06 05 1A F7 ", "Value: <666>"}));
    QCOMPARE(Lines(monitor.Memo2).last(), QString("[#%1] 90 3C 40 (Note ON)").arg(out));

    form1.lbxOutputDevices->item(out)->setCheckState(Qt::Unchecked);
    QVERIFY(!MidiOutput().IsOpen(out));
    form1.lbxOutputDevices->item(out)->setCheckState(Qt::Checked);
    QVERIFY(MidiOutput().IsOpen(out));

    form1.lbxOutputDevices->setCurrentRow(0);
    form1.MidiDeviceRefresh->click();
    QVERIFY(!MidiInput().IsOpen(in));
    QVERIFY(!MidiOutput().IsOpen(out));
    QCOMPARE(form1.lbxOutputDevices->item(out)->checkState(), Qt::Unchecked);
    QCOMPARE(form1.lbxInputDevices->item(in)->checkState(), Qt::Unchecked);
  }

  // The end of the program while a flood arrives on a ticked input: the
  // ports close first, and from then on nothing more reaches the monitor.
  void endOfProgramUnderAFlood() {
    testing::OpenWindows windows;
    TForm1* form1 = windows.form.get();
    TForm3* monitor = windows.monitor.get();
    const int in = form1->lbxInputDevices->count() - 1;
    form1->lbxInputDevices->item(in)->setCheckState(Qt::Checked);

    // Another program, as it were, floods the loopback.
    midi::Driver& driver = midi::TheDriver();
    driver.OutGetNumDevs();
    std::unique_ptr<midi::OutPort> port;
    QCOMPARE(driver.OutOpen(static_cast<uint32_t>(MidiOutput().Count() - 1), port), midi::MMSYSERR_NOERROR);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      for (uint32_t n = 0; !stop.load(); ++n) port->ShortMsg(midi::PackShortMessage(0xB0, 1, n & 0x7F));
    });
    QTRY_VERIFY(monitor->Memo1->LineCount() > 1000);

    form1->PrepareEnd();
    QCoreApplication::processEvents();
    const int lines = monitor->Memo1->LineCount();
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(5);
    }
    QCOMPARE(monitor->Memo1->LineCount(), lines);
    windows.Close();
    stop.store(true);
    flood.join();
    port->Close();
  }

  // A backlog is shown a slice at a time: with no time to spare a slice is
  // one chunk, after which the window hands control back to the event loop
  // (an event posted meanwhile runs before the backlog is done), the lines come
  // out complete and in order. Only the take that finds the queue empty
  // ends the wake-up, so the next message asks for a new one.
  void backlogIsShownInSlicesInOrder() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.SetSliceBudget(std::chrono::nanoseconds(0));
    const int chunk = static_cast<int>(TForm3::kChunkEntries);
    const int total = 5 * chunk + 7;
    QStringList expected;
    for (int i = 0; i < total; ++i) {
      const auto d1 = static_cast<uint8_t>((i >> 7) & 0x7F), d2 = static_cast<uint8_t>(i & 0x7F);
      QCOMPARE(queue.Push(ShortEntry(1, 0xB0, d1, d2)), i == 0);
      expected << QString::fromStdString(FormatMessageLine(1, 0xB0, d1, d2, "Controller"));
    }
    // A SysEx block among them: its lines, the device's report decoded.
    TMemoryStream report;
    const uint8_t bytes[] = {0xF0, 0x00, 0x20, 0x04, 0x33, 0x06, 0x05, 0x1A, 0xF7};
    report.Write(bytes, sizeof bytes);
    QVERIFY(!queue.Push(SysExEntry(2, report)));
    expected << "[#2] (9 Bytes SysEx)" << "F0 00 20 04 33 06 05 1A F7 " << "Value: <666>";
    const int welcome = monitor.Memo1->LineCount();

    QVERIFY(monitor.DrainIncoming());
    QCOMPARE(monitor.Memo1->LineCount(), welcome + chunk);
    int seenAt = -1;
    QMetaObject::invokeMethod(
        &monitor, [&] { seenAt = monitor.Memo1->LineCount(); }, Qt::QueuedConnection);
    QTRY_COMPARE(monitor.Memo1->LineCount(), welcome + expected.size());
    QVERIFY2(seenAt >= welcome + chunk && seenAt < welcome + expected.size(), qPrintable(QString::number(seenAt)));
    QCOMPARE(Lines(monitor.Memo1).mid(welcome), expected);
    QCOMPARE(monitor.Memo1->verticalScrollBar()->value(), monitor.Memo1->verticalScrollBar()->maximum());

    QVERIFY(!monitor.DrainIncoming());
    QVERIFY(queue.Push(ShortEntry(1, 0x90, 60, 1)));
    monitor.WakeFromAnyThread();
    QTRY_COMPARE(Lines(monitor.Memo1).last(), QString("[#1] 90 3C 01 (Note ON)"));
  }

  // What a paused pane kept is shown a slice at a time too once Pause is
  // unchecked: with no time to spare one chunk, then the event loop's turn;
  // a message that arrives meanwhile comes after all of it.
  void resumedBacklogIsShownInSlicesInOrder() {
    IncomingQueue queue;
    TForm3 monitor(queue);
    monitor.SetSliceBudget(std::chrono::nanoseconds(0));
    MonitorPane* pane = monitor.ReceivePane();
    pane->pauseAction->setChecked(true);
    const int chunk = static_cast<int>(TForm3::kChunkEntries);
    const int total = 4 * chunk + 3;
    QStringList expected;
    for (int i = 0; i < total; ++i) {
      const auto d1 = static_cast<uint8_t>((i >> 7) & 0x7F), d2 = static_cast<uint8_t>(i & 0x7F);
      queue.Push(ShortEntry(1, 0xB0, d1, d2));
      expected << QString::fromStdString(FormatMessageLine(1, 0xB0, d1, d2, "Controller"));
    }
    while (monitor.DrainIncoming()) {
    }
    QCOMPARE(pane->waiting(), static_cast<size_t>(total));
    const int welcome = monitor.Memo1->LineCount();

    pane->pauseAction->setChecked(false);
    queue.Push(ShortEntry(1, 0x90, 60, 1));
    expected << "[#1] 90 3C 01 (Note ON)";
    QVERIFY(monitor.DrainIncoming());
    QCOMPARE(monitor.Memo1->LineCount(), welcome + chunk);
    int seenAt = -1;
    QMetaObject::invokeMethod(
        &monitor, [&] { seenAt = monitor.Memo1->LineCount(); }, Qt::QueuedConnection);
    QTRY_COMPARE(monitor.Memo1->LineCount(), welcome + expected.size());
    QVERIFY2(seenAt >= welcome + chunk && seenAt < welcome + total, qPrintable(QString::number(seenAt)));
    QCOMPARE(Lines(monitor.Memo1).mid(welcome), expected);
    QCOMPARE(pane->waiting(), size_t{0});
  }

  // A flood through the loopback, shown a chunk per turn of the event loop:
  // every message arrives, in the order sent.
  void loopbackFloodArrivesWholeAndInOrder() {
    testing::OpenWindows windows;
    TForm1& form1 = *windows.form;
    TForm3& monitor = *windows.monitor;
    monitor.SetSliceBudget(std::chrono::nanoseconds(0));
    const int in = form1.lbxInputDevices->count() - 1;
    form1.lbxInputDevices->item(in)->setCheckState(Qt::Checked);
    const int welcome = monitor.Memo1->LineCount();

    midi::Driver& driver = midi::TheDriver();
    driver.OutGetNumDevs();
    std::unique_ptr<midi::OutPort> port;
    QCOMPARE(driver.OutOpen(static_cast<uint32_t>(MidiOutput().Count() - 1), port), midi::MMSYSERR_NOERROR);
    constexpr int kMessages = 20000;
    std::thread flood([&] {
      for (int i = 0; i < kMessages; ++i) {
        const uint32_t message =
            midi::PackShortMessage(0xB0, static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i & 0x7F));
        // The loopback's wire is bounded: a full wire is offered again.
        while (port->ShortMsg(message) != midi::MMSYSERR_NOERROR) std::this_thread::yield();
      }
    });
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Memo1->LineCount(), welcome + kMessages, 120000);
    flood.join();
    port->Close();
    const QStringList lines = Lines(monitor.Memo1).mid(welcome);
    for (int i = 0; i < kMessages; ++i) {
      const auto d1 = static_cast<uint8_t>(i >> 7), d2 = static_cast<uint8_t>(i & 0x7F);
      QCOMPARE(lines[i], QString::fromStdString(FormatMessageLine(in, 0xB0, d1, d2, "Controller")));
    }
  }
};

QTEST_MAIN(MonitorFormTest)
#include "monitor_form_test.moc"
