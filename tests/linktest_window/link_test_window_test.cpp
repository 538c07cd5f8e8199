// The Link Test window as Tools > Link Test... opens it, over the
// in-process driver: the loopback (port 0), which echoes, and the simulated
// device (port 1), which answers instead.

#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QtTest>

#include "app/main_form.h"
#include "linktest/link_text.h"
#include "linktest_window/link_plots.h"
#include "linktest_window/link_test_window.h"
#include "midi/simulator/simulator_backend.h"
#include "support/form_rig.h"

using namespace quillon;

namespace {

constexpr int kLoopback = 0;
constexpr int kDevice = 1;

// The router's ticks, outputs then inputs.
QList<bool> Ticks(PortRouter& router) {
  QList<bool> ticks;
  for (int i = 0; i < router.OutputCount(); ++i) ticks << router.Ticked(i);
  for (int i = 0; i < router.InputCount(); ++i) ticks << router.InputTicked(i);
  return ticks;
}

int NonWhite(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  }
  return n;
}

}  // namespace

class LinkTestWindowTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;
  QList<FileDialog> dialogs_;
  QStringList answers_;

  PortRouter& Router() { return rig_.form->Router(); }

  // The window as the menu opens it, with `port` chosen both ways.
  LinkTestWindow* Open(int port, bool quick) {
    rig_.form->LinkTest1->trigger();
    LinkTestWindow* w = rig_.form->LinkTestResults();
    if (!w) return nullptr;
    w->OutputChooser->setCurrentIndex(port);
    w->InputChooser->setCurrentIndex(port);
    w->Quick->setChecked(quick);
    return w;
  }

 private slots:
  void initTestCase() { QVERIFY(places_.Use()); }
  void init() {
    errors_.clear();
    dialogs_.clear();
    answers_.clear();
    testing::ScriptFileDialogs(dialogs_, answers_);
    rig_.StartOnLoopbackAndDevice();
  }
  void cleanup() {
    rig_.Stop();
    FileDialog::SetExecuteHook({});
  }

  // The entry comes after every other Tools entry and opens a window of its
  // own whose choosers hold the port lists' names.
  void menuEntryOpensTheWindow() {
    QMenu* tools = qobject_cast<QMenu*>(rig_.form->LinkTest1->associatedObjects().value(0));
    QVERIFY(tools != nullptr);
    QCOMPARE(tools->actions().last(), rig_.form->LinkTest1);
    QCOMPARE(QString(rig_.form->LinkTest1->text()).remove('&'), QString("Link Test..."));
    LinkTestWindow* w = Open(kLoopback, true);
    QVERIFY(w != nullptr);
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QCOMPARE(w->windowTitle(), QString("Link Test"));
    QStringList outputs, inputs;
    for (int i = 0; i < w->OutputChooser->count(); ++i) outputs << w->OutputChooser->itemText(i);
    for (int i = 0; i < w->InputChooser->count(); ++i) inputs << w->InputChooser->itemText(i);
    QCOMPARE(outputs, QStringList({"Quillon Loopback", "Quillon Test Device"}));
    QCOMPARE(inputs, outputs);
    QVERIFY(!w->Stop->isEnabled());
    QVERIFY(!w->SaveReport->isEnabled());
  }

  // A quick run over the loopback: Start returns while the run goes on, the
  // event loop keeps running meanwhile, only the chosen output gets
  // messages (the device's output is ticked too), the ticks are as they
  // were afterwards; the lines, summary and plots show the run, and its
  // report is written and copied.
  void loopbackRunsToLinkOkAndIsReported() {
    rig_.form->lbxOutputDevices->item(kDevice)->setCheckState(Qt::Checked);
    const QList<bool> before = Ticks(Router());
    const uint64_t deviceBefore = rig_.device->MessagesReceived();
    LinkTestWindow* w = Open(kLoopback, true);
    QVERIFY(w);
    int spins = 0;
    QTimer spin;
    connect(&spin, &QTimer::timeout, [&spins] { ++spins; });
    spin.start(5);
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QVERIFY2(w->Running(), "Start must return while the run goes on");
    QVERIFY(Router().Ticked(kLoopback));
    QVERIFY(Router().InputTicked(kLoopback));
    QVERIFY(!w->Start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 60000);
    spin.stop();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // The quick run takes seconds; a window that ran it in one go would
    // have spun its event loop hardly at all.
    QVERIFY2(spins >= 20, qPrintable(QString::number(spins)));

    const linktest::LinkTestResult& r = w->Result();
    QVERIFY2(r.Verdict() == linktest::LinkVerdict::Ok, linktest::LinkSummary(r).c_str());
    QVERIFY(r.finished);
    QCOMPARE(Ticks(Router()), before);
    QCOMPARE(rig_.device->MessagesReceived(), deviceBefore);
    QVERIFY(!Router().Listening());

    QVERIFY2(w->Summary->text().startsWith(QString::fromUtf8("Path: Quillon Loopback \u2192 Quillon Loopback\nLink OK: 0 lost")),
             qPrintable(w->Summary->text()));
    const QStringList lines = w->Lines->toPlainText().split('\n');
    QCOMPARE(lines.size(), 1 + 5 + static_cast<int>(r.sysex.size()) + 1);
    QCOMPARE(w->LatencyPlot->LatencySamples().size(), size_t{200});
    QCOMPARE(w->RatePlot->Bursts().size(), size_t{5});
    // A screen reader reads the plots' figures.
    QVERIFY2(w->LatencyPlot->accessibleDescription().startsWith("200 samples, median "),
             qPrintable(w->LatencyPlot->accessibleDescription()));
    QCOMPARE(w->RatePlot->accessibleDescription().count(" lost"), 5);
    QVERIFY(w->RatePlot->accessibleDescription().startsWith("1000 a second offered: "));

    // Save Report: the JSON, the CSV and the two plots beside it.
    answers_ << places_.WorkFile("path.json");
    QTest::mouseClick(w->SaveReport, Qt::LeftButton);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(dialogs_.size(), 1);
    QFile json(places_.WorkFile("path.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json.readAll(), &parse);
    QCOMPARE(parse.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("verdict").toString(), QString("ok"));
    QCOMPARE(doc.object().value("latency").toObject().value("samples").toInt(), 200);
    QVERIFY(QFileInfo(places_.WorkFile("path.csv")).size() > 0);
    for (const char* name : {"path-latency.png", "path-rates.png"}) {
      const QImage png(places_.WorkFile(name));
      QVERIFY2(!png.isNull(), name);
      QCOMPARE(png.size(), LinkTestWindow::kPngSize);
      // A plot is drawn, not an empty frame: a good part is not white.
      QVERIFY2(NonWhite(png) > png.width() * png.height() / 50, name);
    }

    // A file that cannot be written is named.
    answers_ << places_.WorkFile("missing/folder/path.json");
    QTest::mouseClick(w->SaveReport, Qt::LeftButton);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("missing/folder/path.json"), qPrintable(errors_[0]));

    QTest::mouseClick(w->CopyAsText, Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.endsWith(QString::fromStdString(linktest::LinkSummary(r)) + '\n'), qPrintable(copied));
    QVERIFY(copied.startsWith(lines.first()));
  }

  // Stop ends the run in its click: the tap is free and the ticks are as
  // they were, whether the run opened the ports or found them ticked.
  void stopEndsTheRunAtOnce_data() {
    QTest::addColumn<bool>("ticked");
    QTest::newRow("ports opened for the run") << false;
    QTest::newRow("ports ticked before") << true;
  }
  void stopEndsTheRunAtOnce() {
    QFETCH(bool, ticked);
    if (ticked) {
      rig_.form->lbxOutputDevices->item(kLoopback)->setCheckState(Qt::Checked);
      rig_.form->lbxInputDevices->item(kLoopback)->setCheckState(Qt::Checked);
    }
    const QList<bool> before = Ticks(Router());
    LinkTestWindow* w = Open(kLoopback, false);
    QVERIFY(w);
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Result().bursts.empty() || !w->Running(), 30000);
    QVERIFY(w->Running());
    QTest::mouseClick(w->Stop, Qt::LeftButton);
    QVERIFY(!w->Running());
    QVERIFY(w->Result().stopped);
    QCOMPARE(Ticks(Router()), before);
    QVERIFY(!Router().Listening());
    QVERIFY2(w->Summary->text().contains("stopped"), qPrintable(w->Summary->text()));
    QVERIFY(w->Start->isEnabled());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // Closing the window stops a run too.
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QVERIFY(w->Running());
    w->close();
    QVERIFY(!w->Running());
    QCOMPARE(Ticks(Router()), before);
  }

  // The simulated device answers instead of echoing: the verdict says so,
  // and no bursts are sent to list losses.
  void deviceIsNamedAsNotEchoing() {
    LinkTestWindow* w = Open(kDevice, true);
    QVERIFY(w);
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(w->Result().Verdict() == linktest::LinkVerdict::Fault);
    QVERIFY(w->Result().bursts.empty());
    QVERIFY2(w->Summary->text().contains("Link fault: the path does not echo"), qPrintable(w->Summary->text()));
  }

  // The tap is one listener's: Verify refuses while the Link Test listens,
  // the Link Test while Learn waits.
  void oneListenerAtATime() {
    rig_.form->lbxOutputDevices->item(kDevice)->setCheckState(Qt::Checked);
    rig_.form->lbxInputDevices->item(kDevice)->setCheckState(Qt::Checked);
    LinkTestWindow* w = Open(kLoopback, false);
    QVERIFY(w);
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QVERIFY(w->Running());
    rig_.form->VerifyTable1->trigger();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("Link Test is listening"), qPrintable(errors_[0]));
    QVERIFY(!rig_.form->Verifying());
    QVERIFY(w->Running());
    QTest::mouseClick(w->Stop, Qt::LeftButton);

    rig_.form->ActiveRow = 1;
    rig_.form->LearnFromInput1->trigger();
    QCOMPARE(errors_.size(), 1);
    QVERIFY(rig_.form->Learning());
    QTest::mouseClick(w->Start, Qt::LeftButton);
    QCOMPARE(errors_.size(), 2);
    QVERIFY2(errors_[1].contains("Learn is listening"), qPrintable(errors_[1]));
    QVERIFY(!w->Running());
  }

  // Bins of a round width hold every sample once, from a multiple of the
  // width at or below the least sample.
  void latencyBins_data() {
    QTest::addColumn<QList<qint64>>("samples");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<int>("bins");
    QTest::newRow("one sample") << QList<qint64>{850} << qint64(850) << qint64(1) << 1;
    QTest::newRow("0 to 99 in 40 bins") << [] {
      QList<qint64> s;
      for (int i = 0; i < 100; ++i) s << i;
      return s;
    }() << qint64(0) << qint64(5) << 20;
    // 100 us bins would need 41 for the largest: 200 us.
    QTest::newRow("the largest in the last bin") << QList<qint64>{1000, 1001, 5000} << qint64(1000) << qint64(200) << 21;
    QTest::newRow("ms apart") << QList<qint64>{21400, 22000, 21900, 35000} << qint64(21000) << qint64(500) << 29;
  }
  void latencyBins() {
    QFETCH(QList<qint64>, samples);
    QFETCH(qint64, low);
    QFETCH(qint64, width);
    QFETCH(int, bins);
    const std::vector<int64_t> s(samples.begin(), samples.end());
    const LatencyBins b = BinLatencies(s, 40);
    QCOMPARE(b.lowUs, low);
    QCOMPARE(b.widthUs, width);
    QCOMPARE(static_cast<int>(b.counts.size()), bins);
    std::vector<size_t> expected(b.counts.size(), 0);
    for (int64_t v : s) ++expected.at(static_cast<size_t>((v - b.lowUs) / b.widthUs));
    QCOMPARE(b.counts, expected);
    QVERIFY(b.counts.back() > 0);
  }
};

QTEST_MAIN(LinkTestWindowTest)
#include "link_test_window_test.moc"
