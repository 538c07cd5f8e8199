/*
 * Drives a real main form through table rows, editor widgets, key presses and menu actions, then
 * checks what came out: MIDI messages, lines in the send pane, cell texts, stored row items and
 * files. A test loads a small table, makes a row active so that the form lays its editors over it,
 * acts on an editor, and takes the recorded messages for comparison. Taking a recording also
 * empties it, so each comparison covers just the steps since the take before. The form is started
 * anew for each test, while the ticked outputs, the tables and the file dialog answers are set by
 * the tests themselves.
 */
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include "ui/file_dialog.h"
#include "app/main_form.h"
#include "midi/midi_bytes.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "platform/tick_count.h"
#include "support/form_rig.h"
#include "table/table_file.h"

using namespace quillon;

namespace {

using V = std::vector<std::string>;

}  // namespace

// Row numbers in these tests count the header as row 0, so the first data row is 1. Recorded
// messages read as "output: bytes in hex", for example "2: B2 07 64" for controller 7 set to 100
// on output 2.
class ActiveRowEditorsTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  // Error messages reported while a test runs, in order. An empty list is how a test shows that no
  // error was raised.
  testing::ErrorRecorder errors_;
  // Owns the form under test and the recording of sent messages. The form exists only between
  // Start and Stop, so no pointer to its widgets may be kept from one test to the next.
  testing::FormRig rig_;

  // Rows 1.. of the table under test.
  void Load(const std::vector<TableGrid::Row>& rows) {
    // One row more than the data, because row 0 holds the headings.
    TableGrid grid(static_cast<int>(rows.size()) + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (size_t i = 0; i < rows.size(); ++i) grid.RowCells(static_cast<int>(i) + 1) = rows[i];
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    // The items are rebuilt after the new grid is in place, since the tests read sg_items by the
    // same row numbers as the grid.
    rig_.form->RebuildItems();
    rig_.form->StringGrid1TopLeftChanged();
    // Drops whatever loading the table sent, so a test starts with an empty recording.
    rig_.sent.Take();
  }
  // The model has no row for the header, so grid row 1 is model row 0; hence row - 1. Column 3 is
  // the value column, where the editors lie.
  void Select(int row, int col = 3) { rig_.form->StringGrid1->setCurrentIndex(rig_.form->StringGrid1->Model()->index(row - 1, col)); }
  QString Cell(int col, int row) { return rig_.form->StringGrid1->Model()->CellText(col, row); }
  // Taking the lines removes them from the record, so a call whose result is ignored serves to
  // discard earlier lines.
  QStringList SendPane() { return rig_.TakeSendPane(); }

 private slots:
  void initTestCase() { QVERIFY(places_.Use()); }
  // Qt Test calls this before each test function and again before each data row of a data-driven
  // one, so no row inherits the state of another.
  void init() {
    rig_.Start();
    // Cleared after the start, so that only errors from the test itself count.
    errors_.clear();
  }
  void cleanup() { rig_.Stop(); }

  void editorsLieOverTheActiveRowsCells() {
    Load({{"NRPN", "$0768", "Cutoff", "64", "Track", "127", "Filter cutoff"},
          {"CC+2", "7", "Volume", "1", "Button", "127", ""},
          {"CC", "9", "Flags", "5", "Bits", "127", ""},
          {"CC", "300", "Odd", "0", "Numeric", "127", ""},
          {"CC", "-1", "Ign", "0", "Ignore", "127", ""}});
    Select(1);
    const QRect value = rig_.form->CellRect(3, 1);
    QCOMPARE(value.size(), QSize(156, 20));
    QCOMPARE(rig_.form->ComboBoxSendType->geometry(), rig_.form->CellRect(0, 1));
    QCOMPARE(rig_.form->ComboBoxEditType->geometry(), rig_.form->CellRect(4, 1));
    QCOMPARE(rig_.form->ComboBoxSendType->currentText(), QString("NRPN"));
    QCOMPARE(rig_.form->LabelParamNumber->text(), QString("1896 ($0768)"));
    QCOMPARE(rig_.form->LabelHelpText->text(), QString("Filter cutoff"));
    // The bar leaves 31 pixels free at the left for the number and takes the other 125 of the
    // cell's 156.
    QCOMPARE(rig_.form->TrackBar1->geometry(), QRect(value.left() + 31, value.top(), 125, 20));
    QVERIFY(rig_.form->TrackBar1->isVisible() && !rig_.form->TabPanel->isVisible());

    Select(2);
    QCOMPARE(rig_.form->LabelParamNumber->text(), QString("7 ($07), Channel Offset +2"));
    // The panel is the middle third of the cell: 156 / 3 = 52 for both offset and width.
    QCOMPARE(rig_.form->TabPanel->geometry(), QRect(value.left() + 52, rig_.form->CellRect(3, 2).top(), 52, 20));
    // A value of 1 with a maximum of 127 already shows as ON.
    QCOMPARE(rig_.form->TabPanel->text(), QString("ON"));
    QVERIFY(!rig_.form->TrackBar1->isVisible());

    Select(3);
    const QRect bits = rig_.form->CellRect(3, 3);
    // Indexed by bit number: bit 0 is the rightmost box at 138 and bit 7 the leftmost at 39, the
    // order in which a binary number is written.
    const int lefts[8] = {138, 124, 110, 96, 81, 67, 53, 39};
    for (int b = 0; b < 8; ++b) {
      QCOMPARE(rig_.form->CheckBit[b]->geometry(), QRect(bits.left() + lefts[b], bits.top() + 3, 13, 13));
    }
    QVERIFY(!rig_.form->TabPanel->isVisible());

    Select(4);
    // Controller numbers are shown with at least two hex digits, so 7 gives $07 while 300 needs
    // three. RPN and NRPN numbers get at least four, as in $0768 above.
    QCOMPARE(rig_.form->LabelParamNumber->text(), QString("300 ($12C)"));
    // A Numeric row has no editor over its value; the number is typed into the cell.
    QVERIFY(!rig_.form->CheckBit[0]->isVisible() && !rig_.form->TrackBar1->isVisible() && !rig_.form->TabPanel->isVisible());
    Select(5);
    // A negative number is shown as its 32-bit two's complement, so -1 becomes $FFFFFFFF.
    QCOMPARE(rig_.form->LabelParamNumber->text(), QString("-1 ($FFFFFFFF)"));
    QCOMPARE(rig_.form->LabelParamNumber->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    // An ignored row keeps its send-type chooser, so the user can still change the row.
    QVERIFY(rig_.form->ComboBoxSendType->isVisible());
  }

  void trackBarSendsToEveryTickedOutputHighestFirst() {
    Load({{"CC+2", "7", "Volume", "64", "Track", "127", ""}, {"RPN", "$0102", "Bend", "2", "Track", "24", ""}});
    Select(1);
    QCOMPARE(rig_.sent.Take(), V{});  // placing a row whose value matches sends nothing
    rig_.form->TrackBar1->setValue(100);
    // The channel offset is added to the status byte: B0 + 2 = B2. Outputs are served from the
    // highest index down, so 2 comes before 0.
    QCOMPARE(rig_.sent.Take(), (V{"2: B2 07 64", "0: B2 07 64"}));
    QCOMPARE(SendPane(), QStringList({"[#2] B2 07 64 (Controller)", "[#0] B2 07 64 (Controller)"}));
    QCOMPARE(Cell(3, 1), QString("100"));
    QCOMPARE(rig_.form->sg_items[1].value, 100);
    QVERIFY(rig_.form->RepaintPending);
    // The bar already stands at 100, so Qt signals no change and nothing goes out a second time.
    rig_.form->TrackBar1->setValue(100);
    QCOMPARE(rig_.sent.Take(), V{});

    Select(2);  // the bar stood at 100: the RPN row is handed its maximum 24, then its value 2
    // Two values, each of three messages (101, 100 and 6 in decimal), to two outputs: 2 * 3 * 2 =
    // 12.
    QCOMPARE(rig_.sent.Take().size(), size_t(12));
    rig_.form->TrackBar1->setValue(5);
    // The number $0102 is split into 01 on controller $65 and 02 on $64, followed by the value on
    // $06. Each message reaches both outputs before the next one starts.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 65 01", "0: B0 65 01", "2: B0 64 02", "0: B0 64 02", "2: B0 06 05", "0: B0 06 05"}));
  }

  // An output that refuses (here its device is gone) gets the refusal's
  // line with the driver's reason in place of the sent line, for the value
  // editors and Send all alike; no message box.
  void refusedMessagesAreLoggedAsNotSentWithoutABox() {
    Load({{"CC+2", "7", "Volume", "64", "Track", "127", ""}, {"NRPN", "1000", "X", "3", "Numeric", "127", ""}});
    Select(1);
    // Output 2 stays ticked but refuses each message from here on; output 0 goes on working.
    rig_.sent.RefuseAll(2, midi::MIDIERR_NODEVICE);
    rig_.sent.Take();
    SendPane();
    rig_.form->TrackBar1->setValue(100);
    // The refusal by output 2, which is served first, does not keep the message from output 0.
    QCOMPARE(rig_.sent.Take(), (V{"0: B2 07 64"}));
    const QString gone = "### Not sent to [#2]: The MIDI port is no longer present.";
    QCOMPARE(SendPane(), QStringList({gone, "[#0] B2 07 64 (Controller)"}));
    rig_.form->SendAllCCs1->trigger();
    QCOMPARE(rig_.sent.Take(), (V{"0: B2 07 64", "0: B0 63 07", "0: B0 62 68", "0: B0 06 03"}));
    // The refusal is logged once per message, not once per row: one for the CC row and three for
    // the NRPN row, whose 1000 goes out as 7 * 128 + 104, or 07 and 68 in hex.
    QCOMPARE(SendPane(), QStringList({"### Send all Panel Controls to MIDI", gone, "[#0] B2 07 64 (Controller)", gone,
                                      "[#0] B0 63 07 (Controller)", gone, "[#0] B0 62 68 (Controller)", gone,
                                      "[#0] B0 06 03 (Controller)", "### Done."}));
    // The refusals appear in the send pane alone and are not reported as errors.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  void placementHandsTheRowTheMaximumThenItsValue() {
    Load({{"CC", "1", "Big", "1000", "Track", "1023", ""}, {"CC", "2", "Small", "64", "Track", "127", ""},
          {"CC", "3", "Over", "150", "Track", "127", ""}});
    Select(1);
    // A 7-bit row keeps pages and ticks of 16, whatever its maximum.
    QCOMPARE(rig_.form->TrackBar1->maximum(), 1023);
    QCOMPARE(rig_.form->TrackBar1->pageStep(), 16);
    QCOMPARE(rig_.form->TrackBar1->tickInterval(), 16);
    Select(2);
    // The bar stood at 1000 from row 1. Lowering its maximum to 127 pulls it to 127, which is sent
    // as 7F; setting the row's own 64 then sends 40.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 02 7F", "0: B0 02 7F", "2: B0 02 40", "0: B0 02 40"}));
    // A value over the maximum is brought down to it (and sent).
    Select(3);
    // The bar stood at 64, which fits the new maximum, so only the second step moves it: 150 is
    // held at 127.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 03 7F", "0: B0 03 7F"}));
    QCOMPARE(Cell(3, 3), QString("127"));
  }

  void bitsRowTakesItsSevenBits() {
    Load({{"CC", "1", "Mod", "0", "Numeric", "127", ""}, {"CC", "9", "Flags", "200", "Bits", "127", ""}});
    // 200 is 128 + 64 + 8. Without bit 7, which the boxes do not offer, 64 + 8 = 72 is left.
    Select(2);
    // The boxes show 72 (bits 0..6 of 200): the row's value becomes 72.
    QCOMPARE(rig_.form->sg_items[2].value, 72);
    const V sent = rig_.sent.Take();
    QVERIFY(!sent.empty());
    // Only the last message is fixed, $48 = 72, since ticking the boxes one by one may send values
    // in between.
    QCOMPARE(sent.back(), std::string("0: B0 09 48"));
    rig_.form->CheckBit[0]->setChecked(true);
    // Bit 0 adds 1 to 72, giving 73 or $49.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 09 49", "0: B0 09 49"}));
    // Bit 7 would make the value 128 or more, which a 7-bit data byte cannot carry. The box
    // therefore springs back and nothing is sent.
    rig_.form->CheckBit[7]->setChecked(true);
    QVERIFY(!rig_.form->CheckBit[7]->isChecked());
    QCOMPARE(rig_.sent.Take(), V{});
  }

  void buttonAndTriggerPanels() {
    Load({{"CC", "64", "Sustain", "0", "Button", "127", ""}, {"CC", "120", "Off", "100", "Trigger", "1", ""}});
    Select(1);
    QTest::mousePress(rig_.form->TabPanel, Qt::LeftButton);
    QTest::mouseRelease(rig_.form->TabPanel, Qt::LeftButton);
    QCOMPARE(rig_.form->TabPanel->text(), QString("ON"));
    QTest::mousePress(rig_.form->TabPanel, Qt::RightButton);
    QCOMPARE(rig_.form->TabPanel->text(), QString("OFF"));
    // One value per press and output: the release after the left press sends nothing for a Button
    // row.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 40 7F", "0: B0 40 7F", "2: B0 40 00", "0: B0 40 00"}));

    // A trigger row rests at 0 once placed (nothing sent), is 127 while
    // held, whatever its maximum, and 0 again on release.
    Select(2);
    QCOMPARE(Cell(3, 2), QString("0"));
    QCOMPARE(rig_.sent.Take(), V{});
    QTest::mousePress(rig_.form->TabPanel, Qt::LeftButton);
    QCOMPARE(rig_.form->TabPanel->text(), QString("ON"));
    QTest::mouseRelease(rig_.form->TabPanel, Qt::LeftButton);
    QCOMPARE(rig_.form->TabPanel->text(), QString("OFF"));
    // The row's maximum is 1, yet the press sends 7F.
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 78 7F", "0: B0 78 7F", "2: B0 78 00", "0: B0 78 00"}));
  }

  void choosersChangeTheRowWithoutSending() {
    Load({{"CC", "7", "Volume", "80", "Numeric", "127", ""}});
    Select(1);
    rig_.form->ComboBoxSendType->setCurrentIndex(2);
    // Setting the index from code does not raise Qt's activated signal, which stands for a choice
    // by the user, so the test raises it itself.
    emit rig_.form->ComboBoxSendType->activated(2);
    QCOMPARE(Cell(0, 1), QString("CC+2"));
    QCOMPARE(rig_.form->LabelParamNumber->text(), QString("7 ($07), Channel Offset +2"));
    rig_.form->ComboBoxEditType->setCurrentIndex(4);
    emit rig_.form->ComboBoxEditType->activated(4);
    QCOMPARE(Cell(4, 1), QString("Trigger"));
    // A trigger rests at 0, so the change of edit type drops the old value 80, and that too goes
    // unsent.
    QCOMPARE(Cell(3, 1), QString("0"));
    QVERIFY(rig_.form->TabPanel->isVisible());
    QCOMPARE(rig_.sent.Take(), V{});
  }

  // A 14-bit row's editor spans its whole maximum: the track bar (also for
  // a Bits row, which the bit boxes cannot hold) takes 16383 and sends both
  // halves; the number shows as the 7-bit forms of its kind show it.
  void fourteenBitRowsAreEditedOverTheirWholeRange_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("sent");  // for the value 16383, then 128
    // The value is split as coarse * 128 + fine: 16383 gives 7F and 7F, 128 gives 01 and 00. For
    // CC14 the fine part goes 32 controllers higher, so 7 pairs with 39 ($27).
    QTest::newRow("CC14 Track") << "CC14" << "7" << "Track" << "7 ($07)"
                                << QStringList{"B0 07 7F", "B0 27 7F", "B0 07 01", "B0 27 00"};
    // The parameter number is sent again with each value. The coarse part then goes on controller
    // $06 and the fine part on $26.
    QTest::newRow("RPN14 Track") << "RPN14" << "$0002" << "Track" << "2 ($0002)"
                                 << QStringList{"B0 65 00", "B0 64 02", "B0 06 7F", "B0 26 7F",
                                                "B0 65 00", "B0 64 02", "B0 06 01", "B0 26 00"};
    QTest::newRow("NRPN14 Bits") << "NRPN14" << "1000" << "Bits" << "1000 ($03E8)"
                                 << QStringList{"B0 63 07", "B0 62 68", "B0 06 7F", "B0 26 7F",
                                                "B0 63 07", "B0 62 68", "B0 06 01", "B0 26 00"};
    // 31 is the last controller with a fine partner, 31 + 32 = 63 or $3F.
    QTest::newRow("CC14 Bits") << "CC14" << "31" << "Bits" << "31 ($1F)"
                               << QStringList{"B0 1F 7F", "B0 3F 7F", "B0 1F 01", "B0 3F 00"};
  }
  void fourteenBitRowsAreEditedOverTheirWholeRange() {
    QFETCH(QString, type);
    QFETCH(QString, number);
    QFETCH(QString, edit);
    QFETCH(QString, label);
    QFETCH(QStringList, sent);
    Load({{type.toStdString(), number.toStdString(), "Wide", "9000", edit.toStdString(), "16383", ""}});
    // With output 2 unticked just output 0 receives, which is why the expected messages below get
    // the prefix "0: " alone.
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    Select(1);
    // Placing the row keeps its value: nothing is cut down to 7 bits.
    QCOMPARE(rig_.sent.Take(), V{});
    QCOMPARE(Cell(3, 1), QString("9000"));
    QCOMPARE(rig_.form->LabelParamNumber->text(), label);
    QVERIFY(rig_.form->TrackBar1->isVisible());
    QVERIFY(!rig_.form->CheckBit[0]->isVisible());
    // The chooser still says Bits although the track bar stands in for the boxes; the row's edit
    // type is not rewritten.
    QCOMPARE(rig_.form->ComboBoxEditType->currentText(), edit);
    QCOMPARE(rig_.form->TrackBar1->maximum(), 16383);
    QCOMPARE(rig_.form->TrackBar1->value(), 9000);
    // A page is 8 coarse steps, 8 * 128 = 1024, where a 7-bit row has 16.
    QCOMPARE(rig_.form->TrackBar1->pageStep(), 1024);
    rig_.form->TrackBar1->setValue(16383);
    rig_.form->TrackBar1->setValue(128);
    V expected;
    for (const QString& m : sent) expected.push_back("0: " + m.toStdString());
    QCOMPARE(rig_.sent.Take(), expected);
    QCOMPARE(Cell(3, 1), QString("128"));
    QCOMPARE(rig_.form->sg_items[1].value, 128);
  }

  // The send-type chooser lists the 14-bit kinds after the 7-bit ones;
  // choosing one changes the row's type and keeps its maximum and value.
  void chooserOffersTheFourteenBitTypes() {
    Load({{"NRPN", "$0768", "Cutoff", "100", "Track", "127", ""}});
    Select(1);
    QStringList items;
    for (int i = 0; i < rig_.form->ComboBoxSendType->count(); ++i) items << rig_.form->ComboBoxSendType->itemText(i);
    QCOMPARE(items, (QStringList{"CC", "CC+1", "CC+2", "CC+3", "RPN", "NRPN", "CC14", "RPN14", "NRPN14"}));
    // Each choice is applied on top of the one before, so the last checks also show that maximum
    // and value survive several changes. The label follows the kind: CC14 writes 1896 as $768, the
    // parameter kinds as $0768.
    const struct {
      int index;
      const char* text;
      t_send_type type;
      const char* label;
    } choices[] = {{8, "NRPN14", st_nrpn14, "1896 ($0768)"},
                   {7, "RPN14", st_rpn14, "1896 ($0768)"},
                   {6, "CC14", st_cc14, "1896 ($768)"}};
    for (const auto& c : choices) {
      rig_.form->ComboBoxSendType->setCurrentIndex(c.index);
      emit rig_.form->ComboBoxSendType->activated(c.index);
      QCOMPARE(Cell(0, 1), QString(c.text));
      QCOMPARE(rig_.form->sg_items[1].send_type, c.type);
      QCOMPARE(rig_.form->LabelParamNumber->text(), QString(c.label));
      QCOMPARE(Cell(5, 1), QString("127"));
      QCOMPARE(Cell(3, 1), QString("100"));
    }
    QCOMPARE(rig_.sent.Take(), V{});
  }

  // Send all stops at a CC14 row whose controller has no fine part, with a
  // message naming the row; the rows before it went out.
  void sendAllStopsAtACC14RowAbove31NamingIt() {
    Load({{"CC14", "7", "Volume", "8192", "Track", "16383", ""}, {"CC14", "40", "Odd", "1", "Track", "16383", ""},
          {"CC", "8", "B", "1", "Track", "127", ""}});
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    rig_.form->SendAllCCs1->trigger();
    // 8192 is 64 * 128, so the coarse part is 40 in hex and the fine part 00. Controller 8 in row
    // 3 is missing: the run ends at the bad row instead of skipping it.
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 07 40", "0: B0 27 00"}));
    QCOMPARE(errors_,
             QStringList({"Row 2: CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not 40."}));
    // The closing line is written only when the run reaches the end of the table.
    QVERIFY(!SendPane().contains("### Done."));
  }

  void leavingARowStoresItsCellsAndEnterSendsATypedValue() {
    Load({{"CC", "7", "Volume", "64", "Track", "127", ""}, {"CC", "8", "Balance", "0", "Numeric", "127", ""}});
    Select(2);
    // Writing to the cells leaves the stored item as it was; the move to another row makes the
    // form read them. A number may be hex with a leading $, so $10 becomes 16.
    rig_.form->StringGrid1->Model()->SetCellText(1, 2, "$10");
    rig_.form->StringGrid1->Model()->SetCellText(3, 2, "33");
    Select(1);
    QCOMPARE(rig_.form->sg_items[2].param_nr, 16);
    QCOMPARE(rig_.form->sg_items[2].value, 33);
    QCOMPARE(rig_.sent.Take(), V{});

    // Type 100 into the track row's value cell and press Enter.
    rig_.form->StringGrid1->edit(rig_.form->StringGrid1->currentIndex());
    // The open cell editor is the widget that the view holds for the current index.
    auto* editor = qobject_cast<QLineEdit*>(rig_.form->StringGrid1->indexWidget(rig_.form->StringGrid1->currentIndex()));
    QVERIFY(editor);
    editor->setText("100");
    QTest::keyClick(editor, Qt::Key_Return);  // the editor closes in the next turn of the event loop
    QTRY_VERIFY(rig_.form->TrackBar1->value() == 100);
    QCOMPARE(rig_.sent.Take(), (V{"2: B0 07 64", "0: B0 07 64"}));
  }

  void sendAllWritesItsBannersAndStopsAtABadRow() {
    Load({{"CC", "7", "Volume", "100", "Track", "127", ""}, {"CC", "10", "Pan", "64", "Ignore", "127", ""},
          {"NRPN", "1000", "X", "3", "Numeric", "127", ""}});
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    rig_.form->SendAllCCs1->trigger();
    // The Ignore row, controller 10, is passed over without ending the run.
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 07 64", "0: B0 63 07", "0: B0 62 68", "0: B0 06 03"}));
    QCOMPARE(SendPane(), QStringList({"### Send all Panel Controls to MIDI", "[#0] B0 07 64 (Controller)",
                                      "[#0] B0 63 07 (Controller)", "[#0] B0 62 68 (Controller)",
                                      "[#0] B0 06 03 (Controller)", "### Done."}));
    // An empty number cell stops the run there with the conversion error.
    Load({{"CC", "7", "Volume", "100", "Track", "127", ""}, {"", "", "", "", "", "", ""},
          {"CC", "8", "B", "1", "Track", "127", ""}});
    rig_.form->SendAllCCs1->trigger();
    // Row 1 went out before the empty number in row 2 was reached, and row 3 stays unsent.
    QCOMPARE(rig_.sent.Take(), (V{"0: B0 07 64"}));
    QCOMPARE(errors_, QStringList({"'' is not a valid integer value"}));
    QVERIFY(!SendPane().contains("### Done."));
  }

  // A number typed into a cell and not confirmed with Enter is what every
  // path that reads the table sees: the value editors, Send all, the row
  // commands (menu and keys), Save and the header export.
  void typedNumberIsWhatEveryPathReads_data() {
    QTest::addColumn<QString>("path");
    for (const char* path : {"panel", "bit box", "track bar", "Send all", "Sort", "Ctrl+I", "Ctrl+J",
                             "Ctrl+S", "header export"}) {
      QTest::newRow(path) << path;
    }
  }

  void typedNumberIsWhatEveryPathReads() {
    QFETCH(QString, path);
    // The widget under test must exist on row 1, so its edit type follows the path. Paths that use
    // no value editor get a Button row.
    const char* edit = path == "bit box" ? "Bits" : path == "track bar" ? "Track" : "Button";
    Load({{"CC", "64", "Sustain", "0", edit, "127", ""}, {"CC", "20", "Other", "0", "Numeric", "127", ""}});
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    rig_.form->activateWindow();
    // The cell editor needs keyboard focus, which a widget has only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(rig_.form.get()));
    Select(1, 1);
    StringGrid* grid = rig_.form->StringGrid1;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "11");
    QCOMPARE(editor->text(), QString("11"));
    QCOMPARE(Cell(1, 1), QString("64"));  // not confirmed yet
    rig_.sent.Take();

    QStringList dialogs;
    FileDialog::SetExecuteHook([&](FileDialog& d) {
      dialogs << d.Title;
      // The header export is told from the table save by its default extension, so each writes a
      // file of its own that the branch below can read.
      d.FileName = places_.WorkFile(d.kind == FileDialog::Save && d.DefaultExt == "*.h" ? "t.h" : "t.csv");
      return true;
    });
    auto readFile = [&](const char* name) { return QString::fromLatin1(places_.ReadFile(name)); };
    if (path == "panel") {
      QTest::mousePress(rig_.form->TabPanel, Qt::LeftButton);
      // The typed 11 is $0B. The old 64 would show here as 40.
      QCOMPARE(rig_.sent.Take(), (V{"0: B0 0B 7F"}));
    } else if (path == "bit box") {
      QTest::mouseClick(rig_.form->CheckBit[0], Qt::LeftButton);
      QCOMPARE(rig_.sent.Take(), (V{"0: B0 0B 01"}));
    } else if (path == "track bar") {
      rig_.form->TrackBar1->setValue(100);
      QCOMPARE(rig_.sent.Take(), (V{"0: B0 0B 64"}));
    } else if (path == "Send all") {
      rig_.form->SendAllCCs1->trigger();
      // Both rows are sent at value 0: the typed 11 as 0B, then 20 as 14.
      QCOMPARE(rig_.sent.Take(), (V{"0: B0 0B 00", "0: B0 14 00"}));
    } else if (path == "Sort") {
      rig_.form->SortbyCC1->trigger();
      // The order proves which number was compared: 11 sorts before 20, while the old 64 would
      // have ended up in row 2.
      QCOMPARE(Cell(1, 1), QString("11"));
      QCOMPARE(Cell(1, 2), QString("20"));
    } else if (path == "Ctrl+I" || path == "Ctrl+J") {
      QTest::keyClick(editor, path == "Ctrl+I" ? Qt::Key_I : Qt::Key_J, Qt::ControlModifier);
      QCOMPARE(grid->RowCount(), 4);
      QCOMPARE(Cell(1, path == "Ctrl+I" ? 2 : 1), QString("11"));
    } else if (path == "Ctrl+S") {
      QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(dialogs, QStringList({"Save CC list file:"}));
      QVERIFY2(readFile("t.csv").contains("\r\nCC,11,Sustain,0,Button,127,,\r\n"), qPrintable(readFile("t.csv")));
    } else if (path == "header export") {
      rig_.form->SaveAsC1->trigger();
      QCOMPARE(dialogs.size(), 1);
      const QString header = readFile("t.h");
      // 176 is the status byte B0 in decimal, followed by the typed number and the value.
      QVERIFY2(header.contains("176, 11, 0, /* CC Sustain */") && !header.contains("176, 64,"), qPrintable(header));
    }
    // The hook refers to local variables of this test, so it is taken out before they go.
    FileDialog::SetExecuteHook({});
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(Cell(1, path == "Ctrl+I" ? 2 : 1), QString("11"));
  }

  void timerRefreshesThePanelFromTheStoredValue() {
    Load({{"CC", "64", "Sustain", "0", "Button", "127", ""}});
    Select(1);
    // Shows ON over a row whose value is 0, so that the timer has something to put right.
    rig_.form->SetPanelState(true);
    rig_.form->Timer1Timer();
    QCOMPARE(rig_.form->TabPanel->text(), QString("OFF"));
    QVERIFY(!rig_.form->RepaintPending);
  }

  void delayKeepsEventsFlowingAndSurvivesTheWrap() {
    // Six ticks before the 32-bit counter wraps. Each reading advances it by one, so a wait of 10
    // has to end beyond the wrap.
    uint32_t now = 0xFFFFFFFAu;
    platform::SetTickSource([&] { return now++; });
    bool handled = false;
    // A zero timer fires only when events are processed, so the flag is set only if the delay runs
    // the event loop while it waits.
    QTimer::singleShot(0, [&] { handled = true; });
    TForm1::DelayWithMessages(10);
    platform::SetTickSource({});
    QVERIFY(handled);
    // Unsigned subtraction stays right across the wrap and gives the number of readings: one at
    // the start and ten more until 10 ticks have passed.
    QVERIFY(now - 0xFFFFFFFAu >= 11);  // waited across the wrap, not forever
    QVERIFY(now - 0xFFFFFFFAu < 100);
  }

  // A table with a 20 MB name cell and a 20 MB help cell opens and paints
  // handing Qt only the start of those cells (never half a character), the
  // help label gets the same start, editing still sees the whole cell, and a
  // save writes both cells back whole.
  void hugeCellsShowTheirStartAndSaveWhole() {
    std::string name = "Huge name ";
    // Fills the name up to one byte short of the limit. The two-byte character added next then has
    // its first byte inside the limit and its second outside.
    name.append(StringGridModel::kShownBytes - name.size() - 1, 'n');
    name += "\xC3\xA9";  // a character across the cut
    name.append(20'000'000 - name.size(), 'x');
    const std::string help = "Huge help " + std::string(20'000'000, 'h');
    TableGrid grid(3);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    grid.RowCells(1) = {"CC", "7", name, "64", "Track", "127", help};
    grid.RowCells(2) = {"CC", "10", "Pan", "64", "Track", "127", "Stereo position"};
    const QString opened = QDir::current().filePath("huge.csv");
    SaveTable(grid, opened.toStdString());

    QString answer = opened;
    // The answer is captured by reference, so giving it a new path later steers the save dialog as
    // well.
    FileDialog::SetExecuteHook([&answer](FileDialog& d) {
      d.FileName = answer;
      return true;
    });
    TForm1& form = *rig_.form;
    form.BtnOpenFileClick();
    QVERIFY(errors_.isEmpty());
    StringGridModel& model = *form.StringGrid1->Model();
    QVERIFY(model.Grid().Cell(col_name, 1) == name);
    QCOMPARE(form.ActiveRow, 1);

    const QByteArray shownName = model.data(model.index(0, col_name), Qt::DisplayRole).toString().toUtf8();
    // One byte less than the limit: the character across the cut is dropped whole instead of
    // leaving half of it.
    QCOMPARE(shownName.size(), qsizetype(StringGridModel::kShownBytes - 1));
    QVERIFY(shownName == QByteArray(name.data(), shownName.size()));
    const QByteArray label = form.LabelHelpText->text().toUtf8();
    // The help text is plain ASCII, so its cut falls between characters and the full limit is
    // used.
    QCOMPARE(label.size(), qsizetype(StringGridModel::kShownBytes));
    QVERIFY(label == QByteArray(help.data(), label.size()));
    // The edit role hands out the whole name. Were it cut as well, opening and confirming the cell
    // editor would shorten the stored cell.
    QCOMPARE(model.data(model.index(0, col_name), Qt::EditRole).toString().toUtf8().size(), qsizetype(name.size()));

    // The grid paints: the start of the name shows in its cell.
    QCoreApplication::processEvents();
    const QRect nameCell = form.StringGrid1->CellRect(col_name, 1);
    QVERIFY(!nameCell.isEmpty());
    const QImage image = form.StringGrid1->viewport()->grab().toImage();
    int ink = 0;
    for (int y = nameCell.top(); y <= nameCell.bottom(); ++y) {
      // Counts dark pixels, those with a grey level below 128; more than a handful means that text
      // was drawn in the cell.
      for (int x = nameCell.left(); x <= nameCell.right(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    }
    QVERIFY(ink > 20);

    // Another row and back: the label follows the active row.
    Select(2);
    QCOMPARE(form.LabelHelpText->text(), QString("Stereo position"));
    Select(1);
    QCOMPARE(form.LabelHelpText->text().toUtf8(), label);

    answer = QDir::current().filePath("copy.csv");
    // Saving takes the cells from the grid, not from their shown starts, so the comparisons below
    // expect the full 20 MB texts.
    form.BtnSaveFileClick();
    FileDialog::SetExecuteHook({});
    QVERIFY(errors_.isEmpty());
    const TableGrid saved = ReadTableFile(answer.toStdString());
    // The header and two data rows: the huge cells neither split nor swallow a row.
    QCOMPARE(saved.RowCount(), 3);
    QVERIFY(saved.Cell(col_name, 1) == name);
    QVERIFY(saved.Cell(col_help, 1) == help);
    QVERIFY(saved.Cell(col_name, 2) == "Pan");
  }
};

QTEST_MAIN(ActiveRowEditorsTest)
#include "main_form_editors_test.moc"
