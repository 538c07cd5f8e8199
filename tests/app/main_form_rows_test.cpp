/*
 * Checks the row commands of the table's context menu, called as actions, by right click and by
 * keys. Load fills the grid with numbered rows, a command changes it, and the numbers left in
 * column 1 show which rows moved. Row 0 is the header and has a record in sg_items too, so the
 * grid's row count and the number of records must stay equal through each command.
 */
#include <QMenu>
#include <QtTest>
#include <clocale>
#include <memory>

#include "support/form_rig.h"
#include "app/main_form.h"
#include "monitor/monitor_form.h"
#include "table/table_file.h"

using namespace quillon;

// The table's context menu and its keys, on the real main window.
class RowCommandsFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  std::unique_ptr<TForm1> form_;

  // A table whose rows 1..n hold their number n in column 1.
  void Load(int rows) {
    TableGrid grid(rows + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (int r = 1; r <= rows; ++r) grid.RowCells(r) = {"CC", std::to_string(r), "P" + std::to_string(r), "0", "Numeric", "127", ""};
    form_->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    // Replacing the grid goes straight to the model, so the form's records have to be rebuilt to
    // match the new rows. The commands under test rely on both having the same length.
    form_->RebuildItems();
  }
  QString Cell(int col, int row) { return form_->StringGrid1->Model()->CellText(col, row); }
  // Leaves out the header, so index i of the list is row i + 1 of the grid.
  QStringList Column(int col) {
    QStringList out;
    for (int r = 1; r < form_->StringGrid1->RowCount(); ++r) out << Cell(col, r);
    return out;
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "C.UTF-8");
    testing::UseLoopbackOnly();
    QVERIFY(places_.Use());
  }
  void cleanupTestCase() { testing::EndDriver(); }
  void init() {
    form_ = std::make_unique<TForm1>();
    // Cleared after the form is built, so messages from its start do not count against the test.
    errors_.clear();
  }
  // Destroys the form between tests, so none is left when cleanupTestCase ends the driver.
  void cleanup() { form_.reset(); }

  void insertBeforeAndAfter() {
    Load(10);
    form_->StringGrid1->SetRow(5);
    form_->InsertRowBefore->trigger();
    QCOMPARE(form_->StringGrid1->RowCount(), 12);
    QCOMPARE(form_->sg_items.size(), size_t(12));
    // Indexes 3 to 5 are rows 4 to 6. The new row, number 0, took place 5 and pushed the old row 5
    // down, while the cursor stays at 5 and so stands on the new row.
    QCOMPARE(Column(1).mid(3, 3), QStringList({"4", "0", "5"}));
    QCOMPARE(Cell(4, 5), QString("Track"));
    QCOMPARE(form_->StringGrid1->Row(), 5);
    QCOMPARE(form_->ActiveRow, 5);
    QCOMPARE(form_->sg_items[5].edit_type, et_track);

    form_->StringGrid1->SetRow(3);
    form_->Insertrowafter->trigger();
    QCOMPARE(Column(1).mid(2, 3), QStringList({"3", "0", "4"}));
    // Inserting after moves the cursor on to the new row, from 3 to 4.
    QCOMPARE(form_->StringGrid1->Row(), 4);

    form_->StringGrid1->SetRow(form_->StringGrid1->RowCount() - 1);
    form_->Insertrowafter->trigger();
    QCOMPARE(Column(1).last(), QString("0"));
    QCOMPARE(form_->StringGrid1->Row(), form_->StringGrid1->RowCount() - 1);

    // The saved file holds the new row in its written form.
    SaveTable(form_->StringGrid1->Model()->Grid(), places_.WorkFile("t.csv").toStdString());
    QFile f(places_.WorkFile("t.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Seven cells, each followed by a comma, the last one too. The empty Name and Help cells
    // therefore show as double commas.
    QVERIFY(f.readAll().endsWith("\r\nCC,0,,0,Track,127,,\r\n"));
  }

  void deleteKeepsTheColumnAndTheLastRow() {
    Load(9);
    form_->StringGrid1->SetRow(9);
    form_->StringGrid1->SetCol(5);
    form_->DeleteRow1->trigger();
    QCOMPARE(form_->StringGrid1->RowCount(), 9);
    // The cursor stood on the last row, 9, which is gone, so it moves up to the new last row.
    QCOMPARE(form_->StringGrid1->Row(), 8);
    QCOMPARE(form_->StringGrid1->Col(), 5);
    QCOMPARE(form_->sg_items.size(), size_t(9));

    // A table keeps at least one row besides the header. The refusal appears in the status bar and
    // not as an error message.
    Load(1);
    form_->DeleteRow1->trigger();
    QCOMPARE(form_->StringGrid1->RowCount(), 2);
    QCOMPARE(Cell(1, 1), QString("1"));
    QVERIFY(form_->StatusBar->currentMessage().contains("cannot be deleted"));
    QVERIFY(errors_.isEmpty());
  }

  void sortIsTextualWithTiesByTheCells() {
    Load(4);
    const char* keys[] = {"7", "10", "2", "1"};
    for (int r = 1; r <= 4; ++r) form_->StringGrid1->Model()->SetCellText(1, r, keys[r - 1]);
    form_->StringGrid1->Model()->SetCellText(0, 1, "NRPN");
    // Rows 1 and 2 now both have number 7, with NRPN standing above CC. After the sort CC comes
    // first, so a tie is settled by comparing the cells and not by the former order.
    form_->StringGrid1->Model()->SetCellText(1, 2, "7");
    form_->SortbyCC1->trigger();
    QCOMPARE(Column(1), QStringList({"1", "2", "7", "7"}));
    QCOMPARE(Column(0), QStringList({"CC", "CC", "CC", "NRPN"}));
    QCOMPARE(Cell(0, 0), QString("Send"));
    QCOMPARE(form_->StringGrid1->Row(), 1);
    QCOMPARE(form_->StringGrid1->Col(), 3);
  }

  void rightClickOpensTheMenuBesideThePointer() {
    Load(10);
    QWidget* viewport = form_->StringGrid1->viewport();
    // Below the last row: no cell, no menu.
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(20, viewport->height() - 2));
    QVERIFY(!form_->PopupMenuSG->isVisible());
    const QRect row6 = form_->StringGrid1->CellRect(2, 6);
    const QPoint at = row6.center();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QCOMPARE(form_->StringGrid1->Row(), 6);
    QCOMPARE(form_->StringGrid1->Col(), 3);  // the column stays
    QVERIFY(form_->PopupMenuSG->isVisible());
    // The menu opens 15 pixels to the right of the pointer and 10 above it, in screen coordinates.
    QCOMPARE(form_->PopupMenuSG->pos(), viewport->mapToGlobal(at + QPoint(15, -10)));
    form_->PopupMenuSG->hide();
    QStringList items;
    // Text and shortcut are joined by a space, so entries without a shortcut end in one.
    for (QAction* a : form_->PopupMenuSG->actions()) items << (a->isSeparator() ? "-" : QString(a->text()).remove('&') + " " + a->shortcut().toString());
    QCOMPARE(items, QStringList({"Insert Row before Ctrl+I", "Insert Row after Ctrl+J", "Delete Row Ctrl+D", "-",
                                 "Sort by CC# ", "-", "Verify Row ", "Sweep Value... ", "Learn from Input Ctrl+L"}));
  }

  void shortcutsWorkWhileTheGridHasTheFocus() {
    Load(5);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->StringGrid1->setFocus();
    form_->StringGrid1->SetRow(2);
    QTest::keyClick(form_->StringGrid1, Qt::Key_I, Qt::ControlModifier);
    // The count starts at 6 with the header: one insert gives 7, two deletes give 5, and the
    // insert after gives 6.
    QCOMPARE(form_->StringGrid1->RowCount(), 7);
    QTest::keyClick(form_->StringGrid1, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(form_->StringGrid1, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(form_->StringGrid1->RowCount(), 5);
    QTest::keyClick(form_->StringGrid1, Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(form_->StringGrid1->RowCount(), 6);
    // The window's own keys are not taken by the grid either.
    TForm3 monitor(form_->IncomingLines());
    form_->SetMonitor(&monitor);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->StringGrid1->setFocus();
    // An item view takes Ctrl+A as "select all" by itself. Here the key has to reach the window's
    // command, whose first line then appears in the monitor.
    QTest::keyClick(form_->StringGrid1, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(monitor.Memo2->Text().startsWith("### Send all Panel Controls to MIDI"));
    // The monitor is a local and dies before the form, so the form must let go of it first.
    form_->SetMonitor(nullptr);
  }
};

QTEST_MAIN(RowCommandsFormTest)
#include "main_form_rows_test.moc"
