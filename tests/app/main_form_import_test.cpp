// File > Import Device Map... through the menu, with the file dialog
// answered by the tests: the table, the caption, the status bar, the Save
// proposal, and refused maps that change nothing.

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include "app/main_form.h"
#include "support/form_rig.h"
#include "table/table_file.h"

using namespace quillon;

namespace {

// The 18 columns of a map. The rows built below must have as many fields, since a field is found
// by its place under this line.
const QByteArray kHeader =
    "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,"
    "cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage\r\n";

// A map of three parameters: a controller, a controller and a 14-bit NRPN,
// and one out of range.
QByteArray AcmeMap(const QByteArray& manufacturer = "Acme", const QByteArray& device = "Box 1") {
  // Both texts are put in quotes, so a comma in them stays inside its field. A quote mark in
  // either argument would end the field early, as none is doubled here.
  const QByteArray m = "\"" + manufacturer + "\",\"" + device + "\"";
  return kHeader + m + ",Filter,Cutoff,\"Cutoff, low pass\",74,,0,127,64,,,,,,,,\r\n" + m +
         ",Filter,Resonance,\"Peak\nheight\",71,,,,,3,5,0,16383,8192,,,\r\n" + m + ",Mod,Amount,,200,,,,,,,,,,,,\r\n";
}

}  // namespace

// Each test builds its own TForm1, which reads the settings when it starts and writes them when it
// is destroyed. A file dialog opened by the form is recorded in dialogsShown_ and answered from
// dialogAnswers_, so an answer has to be queued before the command that opens the dialog. Messages
// to the user gather in errors_.
class MainFormImportTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  // The dialogs opened since the last clear, oldest first. Tests clear the list midway so that
  // index 0 is the dialog they are about to cause.
  QList<FileDialog> dialogsShown_;
  QStringList dialogAnswers_;  // the file chosen by each dialog, "" = cancel

  // Finds an entry by its shown text and returns null when there is none. The accelerator marks
  // are removed from a copy of the text, because remove() changes the string it is called on.
  static QAction* FileMenuAction(TForm1& form, const QString& text) {
    for (QAction* top : form.menuBar()->actions()) {
      if (QString(top->text()).remove('&') != "File") continue;
      for (QAction* a : top->menu()->actions()) {
        if (QString(a->text()).remove('&') == text) return a;
      }
    }
    return nullptr;
  }
  // Imports through the menu item; false when the item is missing.
  bool Import(TForm1& form, const QString& file) {
    QAction* item = FileMenuAction(form, "Import Device Map...");
    if (!item) return false;
    // The dialog runs inside trigger(), so its answer must be queued first. A missing item returns
    // before this line and leaves no stray answer for a later dialog.
    dialogAnswers_ << file;
    item->trigger();
    return true;
  }
  // Reads through the model, so row 0 gives the header texts and the other rows the cells as the
  // grid shows them.
  static QStringList RowTexts(TForm1& form, int row) {
    QStringList cells;
    for (int c = 0; c < TableGrid::kColCount; ++c) cells << form.StringGrid1->Model()->CellText(c, row);
    return cells;
  }

 private slots:
  // Runs once, before the first form exists: the choice of ports, the temporary places and the
  // scripted dialogs must stand before a TForm1 can use them.
  void initTestCase() {
    testing::UseLoopbackOnly();
    QVERIFY(places_.Use());
    testing::ScriptFileDialogs(dialogsShown_, dialogAnswers_);
  }

  void cleanupTestCase() { testing::EndDriver(); }

  // Qt Test calls this before each test function and again before each data row. An answer left
  // over from one case would otherwise be taken by the first dialog of the next.
  void init() {
    QVERIFY(places_.NewWorkFolder());
    // Maps lie in a folder of their own, so a proposal made in the map's folder differs from one
    // made in the working folder.
    QVERIFY(QDir(places_.WorkFolder()).mkdir("maps"));
    places_.Settings().clear();
    errors_.clear();
    dialogsShown_.clear();
    dialogAnswers_.clear();
  }

  void menuItemSitsAfterTheDesignedEntriesWithItsKeys() {
    TForm1 form;
    QAction* item = FileMenuAction(form, "Import Device Map...");
    QVERIFY(item);
    QCOMPARE(item->shortcut(), QKeySequence("Ctrl+Shift+O"));
    const QList<QAction*> file = form.menuBar()->actions().first()->menu()->actions();
    // Place is checked relative to SaveAsC1, so entries added further down the menu do not disturb
    // this test.
    QCOMPARE(file.indexOf(item), file.indexOf(form.SaveAsC1) + 1);

    form.activateWindow();
    // A window shortcut fires only while its window is active, so the key press has to wait for
    // that.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // No answer is queued here, which the scripted dialog treats as a cancel.
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(dialogsShown_.size(), 1);
    const FileDialog& d = dialogsShown_[0];
    QCOMPARE(d.kind, FileDialog::Open);
    QCOMPARE(d.Title, QString("Import Device Map"));
    QCOMPARE(d.Filter, QString("CSV|*.csv"));
    QCOMPARE(d.QtNameFilters(), QStringList({"CSV (*.csv)"}));
    QCOMPARE(d.FilterIndex, 1);
    // Cancelled: nothing changed.
    QCOMPARE(form.windowTitle(), QString("Quillon [gm_ccvals.csv]"));
    QVERIFY(errors_.isEmpty());
  }

  void importReplacesTheTableAndNeverWritesTheMap() {
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    QVERIFY(places_.WriteFile("maps/acme.csv", AcmeMap()));
    {
      TForm1 form;
      // Opening a table first gives CurrentTableFile a value that the import could wrongly
      // replace.
      dialogAnswers_ << places_.WorkFile("a.csv");
      form.BtnOpenFileClick();
      QVERIFY(Import(form, places_.WorkFile("maps/acme.csv")));
      QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
      // One header row and three table rows. Cutoff gives one, Resonance gives two because it has
      // both a controller and an NRPN number, and Amount gives none.
      QCOMPARE(form.StringGrid1->RowCount(), 4);
      QCOMPARE(RowTexts(form, 0), QStringList({"Send", "Number", "Name", "Value", "Edit", "Max", "Help"}));
      QCOMPARE(RowTexts(form, 1),
               QStringList({"CC", "74", "Filter: Cutoff", "64", "Track", "127", "Cutoff, low pass"}));
      // The map leaves the default and the maximum of controller 71 empty, so the row gets 0 and
      // 127. The line break in the description becomes a space, as a cell holds one line.
      QCOMPARE(RowTexts(form, 2), QStringList({"CC", "71", "Filter: Resonance", "0", "Track", "127", "Peak height"}));
      // nrpn_msb 3 and nrpn_lsb 5 are written as two hexadecimal bytes, $0305. The number is thus
      // 3 * 256 + 5 = 773, not the 7-bit sum 3 * 128 + 5 = 389.
      QCOMPARE(RowTexts(form, 3),
               QStringList({"NRPN14", "$0305", "Filter: Resonance", "8192", "Track", "16383", "Peak height"}));
      // The records follow the rows; the first row is the active one.
      QCOMPARE(form.sg_items.size(), size_t(4));
      QCOMPARE(form.sg_items[1].param_nr, 74);
      QCOMPARE(form.sg_items[1].value, 64);
      QCOMPARE(form.sg_items[3].param_nr, 0x0305);
      QCOMPARE(form.ActiveRow, 1);
      QCOMPARE(form.windowTitle(), QString("Quillon [Acme Box 1 (imported)]"));
      QCOMPARE(form.StatusBar->currentMessage(),
               QString("Imported 3 rows from 3 parameters; 1 row skipped: cc_msb above 127 (1: line 5)."));
      QCOMPARE(places_.ReadFile("maps/acme.csv"), AcmeMap());
      // The table on disk is still the last one opened.
      QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
    }
    // Read after the block above has ended, because the form writes LastCCtable when it is
    // destroyed. The imported map must not become the table of the next start.
    QCOMPARE(places_.Settings().value("LastCCtable").toString(), places_.WorkFile("a.csv"));
    QCOMPARE(places_.ReadFile("maps/acme.csv"), AcmeMap());
  }

  // Save proposes a file named after the device in the map's folder; names
  // that could reach another folder or that are no file names are made
  // safe, and the map itself is never proposed.
  void saveAfterImportProposesTheDeviceFile_data() {
    QTest::addColumn<QByteArray>("manufacturer");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QString>("mapFile");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("plain") << QByteArray("Acme") << QByteArray("Box 1") << "map.csv"
                           << "Quillon [Acme Box 1 (imported)]"
                           << "Acme Box 1.csv";
    // The slash, both backslashes and the colon each become an underscore in the file name, while
    // the caption keeps the device's text unchanged.
    QTest::newRow("separators") << QByteArray("AC/DC") << QByteArray("..\\..\\Synth: X") << "map.csv"
                                << "Quillon [AC/DC ..\\..\\Synth: X (imported)]"
                                << "AC_DC .._.._Synth_ X.csv";
    // The name ".." means a folder, so nothing usable is left of it and the fixed name "Device
    // map" steps in. The empty device adds no trailing space to the caption.
    QTest::newRow("dots only") << QByteArray("..") << QByteArray("") << "map.csv"
                               << "Quillon [.. (imported)]"
                               << "Device map.csv";
    // Here manufacturer and device spell the map's own file name. The word "table" is added, so
    // that accepting the proposal does not overwrite the map.
    QTest::newRow("the map's own name") << QByteArray("Acme") << QByteArray("Box") << "Acme Box.csv"
                                        << "Quillon [Acme Box (imported)]"
                                        << "Acme Box table.csv";
    // With no device the map's base name serves for the caption. As a proposal it would be the map
    // itself, so it too gets "table" added.
    QTest::newRow("no device named") << QByteArray("") << QByteArray("") << "My synth.csv"
                                     << "Quillon [My synth (imported)]"
                                     << "My synth table.csv";
  }

  void saveAfterImportProposesTheDeviceFile() {
    QFETCH(QByteArray, manufacturer);
    QFETCH(QByteArray, device);
    QFETCH(QString, mapFile);
    QFETCH(QString, caption);
    QFETCH(QString, proposal);
    const QByteArray map = AcmeMap(manufacturer, device);
    QVERIFY(places_.WriteFile("maps/" + mapFile, map));
    TForm1 form;
    QVERIFY(Import(form, places_.WorkFile("maps/" + mapFile)));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(form.windowTitle(), caption);

    // The dialog is answered with the proposal itself.
    dialogsShown_.clear();
    // This first Save is cancelled for lack of an answer and serves to read the proposal. The
    // second Save below accepts it, which shows that the proposed name can really be written.
    form.BtnSaveFileClick();
    QCOMPARE(dialogsShown_.size(), 1);
    const QString proposed = dialogsShown_[0].FileName;
    QCOMPARE(proposed, QDir(places_.WorkFile("maps")).filePath(proposal));
    dialogAnswers_ << proposed;
    form.BtnSaveFileClick();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(places_.ReadFile("maps/" + mapFile), map);
    const TableGrid saved = ReadTableFile(proposed.toStdString());
    QCOMPARE(saved.RowCount(), 4);
    QCOMPARE(QString::fromStdString(std::string(saved.Cell(col_param_nr, 3))), QString("$0305"));
    QCOMPARE(form.CurrentTableFile, proposed);
    QCOMPARE(form.windowTitle(), "Quillon [" + proposed + "]");
    // Two files: the map and the saved table. A third would mean that the save had left something
    // else behind.
    QCOMPARE(QDir(places_.WorkFile("maps")).entryList(QDir::Files).size(), 2);
  }

  // A file that is not a device map is refused with the file, the line and
  // the reason; the table, the caption, the status bar and the proposals
  // stay as they were.
  void refusedMapChangesNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("where");
    QTest::newRow("no parameter_name column")
        << QByteArray("manufacturer,device,name,cc_msb\r\nA,B,C,1\r\n")
        << "line 1: the header has no parameter_name column.";
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                            << "line 2: the file holds binary content (a byte 0x1A).";
    QTest::newRow("empty") << QByteArray() << "line 1: the file is empty.";
    // The error names the line where the quote opens, although the field swallows the following
    // line and the fault shows only at the end of the file.
    QTest::newRow("unclosed quote") << kHeader + "A,B,S,P,\"no end,1,,,,,,,,,,,,\r\nA,B,S,Q,,2\r\n"
                                    << "line 2: a quoted field that opens on this line is not closed before the end "
                                       "of the file.";
  }

  void refusedMapChangesNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, where);
    QVERIFY(places_.WriteFile("a.csv", "h\r\nCC,1,Mod,5,Track,,,\r\n"));
    QVERIFY(places_.WriteFile("maps/bad.csv", bytes));
    TForm1 form;
    dialogAnswers_ << places_.WorkFile("a.csv");
    form.BtnOpenFileClick();
    // Set after the Open, so that a message written by the refused import would replace it and be
    // noticed.
    form.StatusBar->showMessage("before");
    QVERIFY(Import(form, places_.WorkFile("maps/bad.csv")));
    QCOMPARE(errors_, QStringList({"Cannot import device map \"" + places_.WorkFile("maps/bad.csv") + "\": " + where}));
    QCOMPARE(form.StringGrid1->RowCount(), 2);
    QCOMPARE(RowTexts(form, 1), QStringList({"CC", "1", "Mod", "5", "Track", "", ""}));
    QCOMPARE(form.sg_items.size(), size_t(2));
    QCOMPARE(form.windowTitle(), "Quillon [" + places_.WorkFile("a.csv") + "]");
    QCOMPARE(form.CurrentTableFile, places_.WorkFile("a.csv"));
    QCOMPARE(form.StatusBar->currentMessage(), QString("before"));
    QCOMPARE(places_.ReadFile("maps/bad.csv"), bytes);
    dialogsShown_.clear();
    form.BtnSaveFileClick();
    QCOMPARE(dialogsShown_.size(), 1);
    QCOMPARE(dialogsShown_[0].FileName, places_.WorkFile("a.csv"));
  }

  // A map of 10,000 parameters becomes a table of 10,000 rows.
  void largeMapFillsTheGrid() {
    // The controller columns stay empty, so each parameter gives one row. The last, i = 9999, has
    // 9999 / 128 = 78 = $4E and 9999 % 128 = 15 = $0F, which is the $4E0F expected in row 10000.
    QByteArray map = kHeader;
    for (int i = 0; i < 10000; ++i) {
      map += "Acme,Big,Part " + QByteArray::number(i / 100) + ",Param " + QByteArray::number(i) + ",,,,,,," +
             QByteArray::number(i / 128 % 128) + "," + QByteArray::number(i % 128) + ",0,16383,,,,\r\n";
    }
    QVERIFY(places_.WriteFile("maps/big.csv", map));
    TForm1 form;
    QVERIFY(Import(form, places_.WorkFile("maps/big.csv")));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(form.StringGrid1->RowCount(), 10001);
    QCOMPARE(form.sg_items.size(), size_t(10001));
    QCOMPARE(RowTexts(form, 10000),
             QStringList({"NRPN14", "$4E0F", "Part 99: Param 9999", "0", "Track", "16383", ""}));
  }
};

// Supplies main() with a QApplication. The .moc include has to follow the class, since a Q_OBJECT
// class declared in a .cpp file needs its meta-object code compiled in the same file.
QTEST_MAIN(MainFormImportTest)
#include "main_form_import_test.moc"
