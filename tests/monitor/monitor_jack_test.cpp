#include <QProcess>
#include <QtTest>

#include "support/form_rig.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"

using namespace quillon;

// End to end with an independent JACK program: what jack_midiseq plays into
// our ticked JACK input shows in the monitor's receive pane. Runs against
// the tests' own JACK server (JACK_DEFAULT_SERVER).
class MonitorJackTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;

 private slots:
  void initTestCase() {
    QVERIFY(places_.Use());
    testing::FailOnErrors();
    testing::EndDriver();  // the program's own backends
  }

  void jackMidiseqShowsInTheReceivePane() {
    const QString client = QStringLiteral("quillon-seq-%1").arg(QCoreApplication::applicationPid());
    QProcess seq;
    // Note 60 on at sample 0 and off at 2400 of every 4800: 20 events a second.
    seq.start(QStringLiteral("jack_midiseq"), {client, "4800", "0", "60", "2400"});
    QVERIFY2(seq.waitForStarted(60000), "jack_midiseq did not start");

    testing::OpenWindows windows;
    TForm1& form = *windows.form;
    TForm3& monitor = *windows.monitor;
    const QString source = QStringLiteral("JACK: ") + client + QStringLiteral(":out");
    int index = -1;
    for (int attempt = 0; attempt < 600 && index < 0; ++attempt) {
      form.MidiDeviceRefreshClick();
      const auto found = form.lbxInputDevices->findItems(source, Qt::MatchExactly);
      if (!found.isEmpty()) index = form.lbxInputDevices->row(found.first());
      if (index < 0) QTest::qWait(100);
    }
    QVERIFY2(index >= 0, qPrintable("no input named " + source));
    form.lbxInputDevices->item(index)->setCheckState(Qt::Checked);
    QVERIFY(MidiInput().IsOpen(index));

    const QString on = QStringLiteral("[#%1] 90 3C ").arg(index);
    const QString off = QStringLiteral("[#%1] 80 3C ").arg(index);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.Memo1->Text().contains(on) &&
                                 monitor.Memo1->Text().contains(off), 60000);
    QVERIFY(monitor.Memo1->Text().contains("(Note ON)"));

    windows.Close();
    seq.kill();
    seq.waitForFinished(5000);
    FreeMidiPorts();
  }
};

QTEST_MAIN(MonitorJackTest)
#include "monitor_jack_test.moc"
