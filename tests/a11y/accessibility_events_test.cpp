#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "monitor/monitor_view.h"

using namespace quillon;

namespace {

// What the pane told screen readers, in order.
struct Told {
  QAccessible::Event type = QAccessible::ObjectCreated;
  int position = -1;
  QString text;       // inserted (or, for an update, the new text)
  QString removed;    // for an update
  qint64 atMs = 0;
};
QList<Told> told;
QElapsedTimer sinceStart;
QObject* watched = nullptr;

void Record(QAccessibleEvent* e) {
  if (e->object() != watched) return;
  Told t;
  t.type = e->type();
  t.atMs = sinceStart.elapsed();
  if (e->type() == QAccessible::TextInserted) {
    const auto* i = static_cast<QAccessibleTextInsertEvent*>(e);
    t.position = i->changePosition();
    t.text = i->textInserted();
  } else if (e->type() == QAccessible::TextUpdated) {
    const auto* u = static_cast<QAccessibleTextUpdateEvent*>(e);
    t.position = u->changePosition();
    t.text = u->textInserted();
    t.removed = u->textRemoved();
  } else if (e->type() == QAccessible::TextCaretMoved) {
    t.position = static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition();
  }
  told << t;
}

QList<Told> Of(QAccessible::Event type) {
  QList<Told> found;
  for (const Told& t : told) {
    if (t.type == type) found << t;
  }
  return found;
}

std::vector<std::string> Numbered(int from, int count) {
  std::vector<std::string> lines;
  for (int i = from; i < from + count; ++i) lines.push_back("[#0] B0 07 " + std::to_string(i) + " (Controller)");
  return lines;
}

}  // namespace

// What a monitor pane tells screen readers: new lines as inserted text, at
// most once in a period and only while its window is active; edits; the
// caret. Needs a platform whose accessibility is active (tests/a11y/
// a11y_session.sh: Xvfb, an accessibility bus, Qt on xcb).
class AccessibilityEventsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The bridge turns active once it reached the accessibility bus.
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "the accessibility bridge is not active", 20000);
    QAccessible::installUpdateHandler(&Record);
    sinceStart.start();
  }
  void init() { told.clear(); }

  // A burst of appends is told once, as the insertion of its last lines at
  // the offset where they lie in the pane's text.
  void aBurstIsToldOnceAsItsLastLines() {
    MonitorView view;
    watched = &view;
    view.resize(300, 300);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.AppendLines(Numbered(0, 5));
    QTRY_COMPARE_WITH_TIMEOUT(Of(QAccessible::TextInserted).size(), 1, 2000);
    told.clear();
    for (int b = 0; b < 40; ++b) view.AppendLines(Numbered(5 + 10 * b, 10));
    QTRY_COMPARE_WITH_TIMEOUT(Of(QAccessible::TextInserted).size(), 1, 2000);
    QTest::qWait(2 * MonitorView::kAnnouncePeriodMs);
    const QList<Told> inserted = Of(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 1);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const Told& t = inserted.first();
    QCOMPARE(t.text.count('\n'), MonitorView::kAnnouncedLines);  // a feed before each line
    QVERIFY(t.text.endsWith("[#0] B0 07 404 (Controller)"));
    QCOMPARE(text->text(t.position, t.position + static_cast<int>(t.text.size())), t.text);
    QCOMPARE(t.position + static_cast<int>(t.text.size()), text->characterCount());
    watched = nullptr;
  }

  // A flood: at most one insertion per period, however many appends.
  void aFloodIsToldAtMostOncePerPeriod() {
    MonitorView view;
    watched = &view;
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QElapsedTimer flood;
    flood.start();
    int line = 0;
    while (flood.elapsed() < 1200) {
      view.AppendLines(Numbered(line, 50));
      line += 50;
      QTest::qWait(5);
    }
    const qint64 elapsed = flood.elapsed();
    QTest::qWait(2 * MonitorView::kAnnouncePeriodMs);
    const QList<Told> inserted = Of(QAccessible::TextInserted);
    QVERIFY(inserted.size() >= 2);
    QVERIFY2(inserted.size() <= (elapsed + 2 * MonitorView::kAnnouncePeriodMs) / MonitorView::kAnnouncePeriodMs + 1,
             qPrintable(QString::number(inserted.size())));
    for (int i = 1; i < inserted.size(); ++i) {
      // A timer may fire a few milliseconds early, never a period early.
      QVERIFY(inserted[i].atMs - inserted[i - 1].atMs >= MonitorView::kAnnouncePeriodMs - 20);
    }
    watched = nullptr;
  }

  // Lines that come while the window is not active are not told.
  void nothingIsToldWhileTheWindowIsNotActive() {
    MonitorView view;
    watched = &view;
    view.show();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!view.isActiveWindow());
    view.AppendLines(Numbered(0, 30));
    QTest::qWait(3 * MonitorView::kAnnouncePeriodMs);
    QCOMPARE(Of(QAccessible::TextInserted).size(), 0);
    watched = nullptr;
  }

  // An edit is told as the replaced lines' text giving way to the new;
  // a moved caret as its offset.
  void editsAndTheCaretAreTold() {
    MonitorView view;
    watched = &view;
    view.show();
    view.AppendLines({"alpha", "beta", "gamma"});
    view.Select({1, 2}, {1, 2});
    QCOMPARE(Of(QAccessible::TextCaretMoved).last().position, 8);
    view.InsertText(QStringLiteral("XY"));
    const QList<Told> updated = Of(QAccessible::TextUpdated);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated[0].position, 6);
    QCOMPARE(updated[0].removed, QString("beta"));
    QCOMPARE(updated[0].text, QString("beXYta"));
    QCOMPARE(Of(QAccessible::TextCaretMoved).last().position, 10);
    watched = nullptr;
  }
};

QTEST_MAIN(AccessibilityEventsTest)
#include "accessibility_events_test.moc"
