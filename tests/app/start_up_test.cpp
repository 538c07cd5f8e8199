#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "app/command_line.h"
#include "app/main_form.h"
#include "app/start_table.h"
#include "support/form_rig.h"

using namespace quillon;

// Which table the program opens at start: the shipped table on a first
// start from anywhere, a table named on the command line before the last
// one, and what the command line itself accepts.
class StartUpTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;

  static void WriteTable(const QString& path, const QByteArray& firstRow) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Send,Number,Name,Value,Edit,Max,Help,\r\n" + firstRow + "\r\n");
  }
  static QString Cell(TForm1& form, int col, int row) { return form.StringGrid1->Model()->CellText(col, row); }

 private slots:
  void initTestCase() {
    QVERIFY(places_.Use());
    testing::UseLoopbackOnly();
  }
  void init() {
    errors_.clear();
    places_.Settings().clear();
  }
  void cleanupTestCase() { testing::EndDriver(); }

  void shippedTableIsFoundFromAnyWorkingFolder_data() {
    QTest::addColumn<QString>("tableAt");   // where the shipped table lies, relative to the tree
    QTest::addColumn<QString>("name");      // the name to open
    QTest::addColumn<QString>("expected");  // relative to the tree, or the name itself
    QTest::newRow("beside the program") << "bin/gm_ccvals.csv" << "gm_ccvals.csv" << "bin/gm_ccvals.csv";
    QTest::newRow("installed tree") << "share/quillon/gm_ccvals.csv" << "gm_ccvals.csv"
                                    << "share/quillon/gm_ccvals.csv";
    QTest::newRow("nowhere") << "" << "gm_ccvals.csv" << "gm_ccvals.csv";
    QTest::newRow("another name is kept") << "bin/gm_ccvals.csv" << "mine.csv" << "mine.csv";
  }
  void shippedTableIsFoundFromAnyWorkingFolder() {
    QFETCH(QString, tableAt);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir tree;
    if (!tableAt.isEmpty()) WriteTable(tree.filePath(tableAt), "CC,7,Volume,100,Track,127,");
    const QString got = ResolveStartTable(name, "gm_ccvals.csv", tree.filePath("bin"));
    QCOMPARE(got, expected == name ? name : QFileInfo(tree.filePath(expected)).absoluteFilePath());
  }

  void aTableInTheWorkingFolderIsOpenedAsNamed() {
    QTemporaryDir tree;
    WriteTable(tree.filePath("bin/gm_ccvals.csv"), "CC,7,Volume,100,Track,127,");
    WriteTable(QDir::current().filePath("gm_ccvals.csv"), "CC,1,Here,5,Track,127,");
    QCOMPARE(ResolveStartTable("gm_ccvals.csv", "gm_ccvals.csv", tree.filePath("bin")), QString("gm_ccvals.csv"));
    QVERIFY(QFile::remove(QDir::current().filePath("gm_ccvals.csv")));
  }

  // A first start with no settings, from an empty working folder: the table
  // from the application data folders is open and the caption names it.
  void firstStartOpensTheShippedTable() {
    const QString shipped = places_.DataFile("quillon/gm_ccvals.csv");
    WriteTable(shipped, "CC,7,Volume,100,Track,127,");
    TForm1 form;
    QCOMPARE(form.windowTitle(), "Quillon [" + shipped + "]");
    QCOMPARE(Cell(form, 2, 1), QString("Volume"));
    QVERIFY(errors_.isEmpty());
    QVERIFY(QFile::remove(shipped));
  }

  void aTableOnTheCommandLineWinsOverTheLastOne() {
    const QString last = places_.WorkFile("last.csv");
    const QString named = places_.WorkFile("named.csv");
    WriteTable(last, "CC,1,Last,0,Track,127,");
    WriteTable(named, "CC,2,Named,0,Track,127,");
    places_.Settings().setValue("LastCCtable", last);
    TForm1 form(nullptr, named);
    QCOMPARE(form.windowTitle(), "Quillon [" + named + "]");
    QCOMPARE(Cell(form, 2, 1), QString("Named"));
    QVERIFY(errors_.isEmpty());
  }

  // A named table that cannot be read: the usual message, then the default
  // table (here the shipped one) as on any start.
  void aMissingCommandLineTableIsReportedAndTheDefaultOpens() {
    const QString shipped = places_.DataFile("quillon/gm_ccvals.csv");
    WriteTable(shipped, "CC,7,Volume,100,Track,127,");
    const QString missing = places_.WorkFile("missing.csv");
    TForm1 form(nullptr, missing);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.front().contains("missing.csv"), qPrintable(errors_.front()));
    QCOMPARE(form.windowTitle(), "Quillon [" + shipped + "]");
    QCOMPARE(Cell(form, 2, 1), QString("Volume"));
    QVERIFY(QFile::remove(shipped));
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");  // -1: the program goes on
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("out");  // a text the standard output holds
    QTest::addColumn<QString>("err");  // a text the error output holds
    QTest::newRow("nothing") << QStringList{} << -1 << "" << "" << "";
    QTest::newRow("a table") << QStringList{"t.csv"} << -1 << "t.csv" << "" << "";
    QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen", "-style", "fusion", "t.csv"} << -1
                                      << "t.csv" << "" << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "" << "Quillon " QUILLON_TEST_VERSION "\n" << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "" << "Usage: quillon" << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "" << "" << "Usage: quillon";
    QTest::newRow("two tables") << QStringList{"a.csv", "b.csv"} << 2 << "" << "" << "Only one table";
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, table);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QString outText, errText;
    QTextStream outStream(&outText), errStream(&errText);
    CommandLine line;
    const auto rc = ParseCommandLine(QStringList{"quillon"} + args, line, outStream, errStream);
    QCOMPARE(rc.value_or(-1), exitCode);
    QCOMPARE(line.table, table);
    if (out.isEmpty()) QVERIFY(outText.isEmpty()); else QVERIFY2(outText.contains(out), qPrintable(outText));
    if (err.isEmpty()) QVERIFY(errText.isEmpty()); else QVERIFY2(errText.contains(err), qPrintable(errText));
  }

  void listPortsPrintsBothListsWithTheirIndex() {
    QString text;
    QTextStream out(&text);
    PrintPortLists(out);
    QCOMPARE(text, QString("MIDI outputs:\n0 Quillon Loopback\nMIDI inputs:\n0 Quillon Loopback\n"));
  }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
