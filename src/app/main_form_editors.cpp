// The live controls laid over the active row of the parameter table, and
// how they react to the user. Everything here runs on the user-interface
// thread.

#include <QCoreApplication>
#include <QScrollBar>
#include <chrono>
#include <thread>

#include "ui/error_report.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "platform/errors.h"
#include "platform/tick_count.h"
#include "table/convert.h"
#include "table/usage_labels.h"
#include "ui/send_progress.h"

namespace quillon {

namespace {

// Cell text that does not parse counts as 0, so an empty cell raises no error during placement or
// commit.
int32_t CellNumber(const StringGridModel& model, int col, int row) {
  return StrToIntDef(model.Grid().Cell(col, row), 0);
}

// Gives the number in decimal, then in hex padded to four digits for RPN and NRPN rows and to two
// for the rest: 300 on an NRPN row reads "300 ($012C)", 74 on a controller row "74 ($4A)".
QString ParamNumberText(int32_t n, t_send_type sendType) {
  // Unsigned, so that a negative number prints as its 32-bit pattern, -1 as FFFFFFFF, instead of
  // with a minus sign.
  const auto bits = static_cast<uint32_t>(n);
  const bool parameter = sendType == st_rpn || sendType == st_nrpn || sendType == st_rpn14 || sendType == st_nrpn14;
  const int width = parameter ? 4 : 2;
  QString text = QString::number(n) + QStringLiteral(" ($") +
                 QStringLiteral("%1").arg(bits, width, 16, QLatin1Char('0')).toUpper() + QLatin1Char(')');
  if (sendType >= st_cc1 && sendType <= st_cc3) {
    // The enum's own number is shown as the offset, so renumbering st_cc1 to st_cc3 would change
    // this text.
    text += QStringLiteral(", Channel Offset +") + QString::number(static_cast<int>(sendType));
  }
  return text;
}

}  // namespace

void TForm1::CreateEditorConnections() {
  // Scrolling moves the cells but not the controls laid over them, so they are placed again at
  // each step.
  connect(StringGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { StringGrid1TopLeftChanged(); });
  connect(StringGrid1, &StringGrid::EnterPressed, this, &TForm1::StringGrid1KeyDown);
  // `activated` reports the user's picks only, not placement.
  connect(ComboBoxSendType, &QComboBox::activated, this, &TForm1::ComboBoxSendTypeChange);
  connect(ComboBoxEditType, &QComboBox::activated, this, &TForm1::ComboBoxEditTypeChange);
  // The track bar and the bit boxes report changes made by the program too.
  connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
  for (QCheckBox* box : CheckBit) connect(box, &QCheckBox::toggled, this, &TForm1::CheckBitClick);
  connect(TabPanel, &PanelLabel::MouseDown, this, &TForm1::TabPanelMouseDown);
  connect(TabPanel, &PanelLabel::MouseUp, this, &TForm1::TabPanelMouseUp);
  for (QComboBox* box : {ComboBoxSendType, ComboBoxEditType}) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    box->setFont(f);
  }
}

// ---- Transmission ----

int TForm1::BaseChannel() const { return std::max(0, ComboBoxCCch->currentIndex()); }

void TForm1::SendRow(int row) {
  // The qualified name is needed: plain SendRow would find this member and not the free function.
  quillon::SendRow(StringGrid1->Model()->Grid(), sg_items, row, *fRouter, Sending());
}

// The handlers of the track bar, the panel and the bit boxes all end here. Row 0 and rows beyond
// the grid or the records are ignored, and the view is refreshed only if the free function reports
// a change.
void TForm1::SetRowValue(int row, int32_t value) {
  // A number typed into the row and not yet confirmed is the one that goes
  // out.
  CommitCellEditor(false);
  if (row < 1 || row >= StringGrid1->RowCount() || static_cast<size_t>(row) >= sg_items.size()) return;
  bool changed = false;
  try {
    changed = quillon::SetRowValue(StringGrid1->Model()->MutableGrid(), sg_items, row, value, *fRouter,
                                   Sending());
  } catch (...) {
    // The free function works on the grid directly, past the model's notifications. If it throws,
    // the cell may already differ, so the view is told before the exception goes on to the caller.
    StringGrid1->Model()->NotifyCellChanged(col_value, row);
    throw;
  }
  if (changed) {
    StringGrid1->Model()->NotifyCellChanged(col_value, row);
    RepaintPending = true;
    if (row == ActiveRow) ShowValueLabel();
  }
}

void TForm1::BtnSendAllClick() {
  // Text still being typed is committed first, so that this pass sends it.
  CommitCellEditor();
  fRouter->LogLines({"### Send all Panel Controls to MIDI"});
  // A long table takes a while (2 ms a row at least); Cancel stops after
  // the current row.
  SendProgress progress(this, QStringLiteral("Send all CCs"), QStringLiteral("Sending the table..."),
                        StringGrid1->RowCount() - 1);
  for (int row = 1; row < StringGrid1->RowCount(); ++row) {
    if (progress.wasCanceled()) {
      fRouter->LogLines({"### Cancelled."});
      return;
    }
    SendRow(row);
    fRouter->Pause(2);
    if (row % 16 == 0) progress.setValue(row);
  }
  progress.reset();
  fRouter->LogLines({"### Done."});
}

// Closes the open cell editor and copies the row's number, and with withValue its value, into the
// record. SetRowValue passes false because a new value is about to replace the typed one: with 64
// in the record and 90 typed, true stores 90, while false puts 64 back in the cell.
void TForm1::CommitCellEditor(bool withValue) {
  const int row = StringGrid1->CommitCellEditor();
  if (row < 1 || row >= StringGrid1->RowCount() || static_cast<size_t>(row) >= sg_items.size()) return;
  t_sg_item& rec = sg_items[static_cast<size_t>(row)];
  StringGridModel& model = *StringGrid1->Model();
  rec.param_nr = CellNumber(model, col_param_nr, row);
  if (withValue) {
    rec.value = CellNumber(model, col_value, row);
  } else if (CellNumber(model, col_value, row) != rec.value) {
    model.SetCellText(col_value, row, QString::number(rec.value));
  }
  RepaintPending = true;
}

// ---- Placement ----

QRect TForm1::CellRect(int col, int row) const {
  // The grid gives the cell in its viewport's coordinates, but the editors are placed in those of
  // Client, so the corner is mapped and the size kept.
  const QRect cell = StringGrid1->CellRect(col, row);
  QWidget* viewport = StringGrid1->viewport();
  // A null rectangle becomes one of size 0 at the viewport's corner, so that a control placed by
  // it covers nothing.
  if (cell.isNull()) return QRect(viewport->mapTo(Client, QPoint(0, 0)), QSize(0, 0));
  return QRect(viewport->mapTo(Client, cell.topLeft()), cell.size());
}

// Lays the editors over the active row. It must run again whenever the row, its types or the
// scroll position change. Both combo boxes are placed for every row; the edit type then decides
// which of the track bar, the panel and the bit boxes is shown, and the others are hidden.
void TForm1::StringGrid1TopLeftChanged() {
  const int r = ActiveRow;
  if (r < 0 || r >= StringGrid1->RowCount() || static_cast<size_t>(r) >= sg_items.size()) return;
  const StringGridModel& model = *StringGrid1->Model();
  {
    const t_sg_item& rec = sg_items[static_cast<size_t>(r)];
    PlaceComboBox(ComboBoxSendType, CellRect(col_send_type, r), rec.send_type);
    PlaceComboBox(ComboBoxEditType, CellRect(col_edit_type, r), rec.edit_type);
    LabelHelpText->setText(model.ShownText(col_help, r));
    const int32_t n = CellNumber(model, col_param_nr, r);
    QPalette p = LabelParamNumber->palette();
    p.setColor(QPalette::WindowText, rec.edit_type == et_ignore ? QColor(128, 128, 128) : QColor(255, 0, 0));
    LabelParamNumber->setPalette(p);
    LabelParamNumber->setText(ParamNumberText(n, rec.send_type));
    LabelParamNumber->adjustSize();
    DescribeActiveRow();
    if (rec.edit_type == et_none) {
      TrackBar1->hide();
      TabPanel->hide();
      HideBitBoxes();
      return;
    }
  }
  // The placements below may run handlers (track bar, bit boxes), which may
  // change the record: read it afresh at each step.
  const QRect cell = CellRect(col_value, r);
  int32_t v = CellNumber(model, col_value, r);
  const int32_t m = CellNumber(model, col_max, r);
  // A 14-bit row of edit type Bits gets the track bar (ShownEditType).
  auto editType = [&] { return ShownEditType(sg_items[static_cast<size_t>(r)]); };

  if (editType() == et_track) {
    const bool wide =
        static_cast<size_t>(r) < sg_items.size() && IsFourteenBit(sg_items[static_cast<size_t>(r)].send_type);
    PlaceTrackBar(cell, TrackBar1, v, m, wide);
  } else {
    TrackBar1->hide();
  }
  // Placing the track bar may run TrackBar1Change, whose wait processes events. The records may
  // have changed by then, so the index is tested again before its next use.
  if (static_cast<size_t>(r) >= sg_items.size()) return;
  if (editType() == et_button || editType() == et_trigger) {
    TabPanel->Toggles = editType() == et_button;
    if (editType() == et_trigger) {
      // A trigger row is at rest whenever it is placed; nothing is sent.
      StringGrid1->Model()->SetCellText(col_value, r, QStringLiteral("0"));
      sg_items[static_cast<size_t>(r)].value = 0;
      v = 0;
    }
    // The panel takes the middle third and the remainder of the division: in a cell 100 wide it
    // starts at 33 and is 34 wide.
    const int third = cell.width() / 3;
    TabPanel->setGeometry(QRect(QPoint(cell.left() + third, cell.top()),
                                QSize(std::max(0, cell.width() - 2 * third), cell.height())));
    SetPanelState(v > 0);
    TabPanel->show();
    TabPanel->raise();
  } else {
    TabPanel->hide();
  }
  if (editType() == et_bits) {
    SetBitBoxes(v);
    PlaceBitBoxes(cell);
  } else {
    HideBitBoxes();
  }
}

// The index is the record's enum value, so the entries of each list must stand in the enum's
// order. The change handlers cast the index back in the same way.
void TForm1::PlaceComboBox(QComboBox* box, QRect cell, int index) {
  box->setGeometry(cell);
  box->setCurrentIndex(index);
  box->show();
  box->raise();
}

void TForm1::PlaceTrackBar(QRect cell, QSlider* bar, int value, int maximum, bool fourteenBit) {
  // A maximum below the minimum is refused; the old range stays.
  if (maximum >= bar->minimum()) {
    bar->setMaximum(maximum);
    // Pages and ticks of 16, whatever the maximum; a 14-bit row's range
    // keeps about 16 of them.
    const int step = fourteenBit ? std::max(16, (bar->maximum() - bar->minimum() + 1) / 16) : 16;
    // With a minimum of 0, a 14-bit maximum of 16383 gives 16384 / 16 = 1024, and a 7-bit row gets
    // 16.
    bar->setPageStep(step);
    bar->setTickInterval(step);
  }
  // The value follows the maximum because the bar clamps to its range: with the maximum still at
  // 127, a value of 8192 would become 127.
  bar->setValue(value);
  // The left fifth of the cell stays uncovered: in a cell 100 wide the bar starts at 20 and is 80
  // wide.
  const int fifth = cell.width() / 5;
  bar->setGeometry(QRect(QPoint(cell.left() + fifth, cell.top()), QSize(cell.width() - fifth, cell.height())));
  bar->show();
  bar->raise();
}

// Lays out eight squares, bit 7 leftmost, each two thirds of the cell's height, with a small gap
// between bits 4 and 3. The offsets are indexed by bit number. A cell 200 wide and 24 high gives c
// = 16, d = 17, x0 = 50 and gap = 2: bit 7 stands at 50, bit 4 at 101, bit 3 at 120 and bit 0 at
// 171.
void TForm1::PlaceBitBoxes(QRect cell) {
  const int h = cell.height();
  const int w = cell.width();
  const int c = h * 100 / 150;
  const int d = c + 1;
  const int x0 = w / 4;
  const int y = c / 4;
  const int gap = d / 8;
  CheckBit[7]->setChecked(false);
  const int offsets[8] = {x0 + 7 * d + gap, x0 + 6 * d + gap, x0 + 5 * d + gap, x0 + 4 * d + gap,
                          x0 + 3 * d,       x0 + 2 * d,       x0 + d,           x0};
  for (int b = 7; b >= 0; --b) {
    CheckBit[b]->setGeometry(cell.left() + offsets[b], cell.top() + y, c, c);
    CheckBit[b]->show();
    CheckBit[b]->raise();
  }
}

void TForm1::HideBitBoxes() {
  for (int b = 7; b >= 0; --b) CheckBit[b]->hide();
}

// Shows the low seven bits only: 69, binary 1000101, ticks boxes 6, 2 and 0.
void TForm1::SetBitBoxes(int value) {
  for (int b = 6; b >= 0; --b) CheckBit[b]->setChecked(((value >> b) & 1) != 0);
}

// Tag keeps the state that TabPanelMouseDown toggles, and colours, text and frame follow it. This
// changes the look only: the row's value is left alone and nothing is sent.
void TForm1::SetPanelState(bool on) {
  TabPanel->Tag = on ? 1 : 0;
  QPalette p = TabPanel->palette();
  p.setColor(QPalette::Window, on ? QColor(0, 255, 0) : QColor(0, 64, 0));
  p.setColor(QPalette::WindowText, on ? QColor(255, 251, 240) : QColor(128, 128, 128));
  TabPanel->setPalette(p);
  TabPanel->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
  TabPanel->setFrameShadow(on ? QFrame::Sunken : QFrame::Raised);
}

// ---- Input handling ----

void TForm1::StringGrid1SelectCell(int /*col*/, int row) {
  // The row being left keeps what was typed into its number and value.
  if (ActiveRow >= 0 && static_cast<size_t>(ActiveRow) < sg_items.size() && ActiveRow < StringGrid1->RowCount()) {
    t_sg_item& rec = sg_items[static_cast<size_t>(ActiveRow)];
    rec.param_nr = CellNumber(*StringGrid1->Model(), col_param_nr, ActiveRow);
    rec.value = CellNumber(*StringGrid1->Model(), col_value, ActiveRow);
  }
  // The switch stands between the copy above, which needs the row being left, and the placement
  // and label below, which read ActiveRow as the new row.
  ActiveRow = row;
  RepaintPending = true;
  StringGrid1TopLeftChanged();
  ShowValueLabel();
}

void TForm1::ShowValueLabel() {
  const int r = ActiveRow;
  QString text;
  if (r >= 1 && r < StringGrid1->RowCount() && static_cast<size_t>(r) < sg_items.size()) {
    const int32_t value = sg_items[static_cast<size_t>(r)].value;
    if (const std::optional<std::string> label =
            LabelOf(ValueLabels(StringGrid1->Model()->Grid().Cell(col_help, r)), value)) {
      text = QStringLiteral("Value %1: %2").arg(value).arg(QString::fromStdString(*label));
    }
  }
  // The label stands in the status bar while it applies; the hints of the
  // controls take it over as usual.
  if (!text.isEmpty()) {
    // Without a timeout the message stays until another one replaces it or it is cleared below.
    StatusBar->showMessage(text);
  } else if (fValueLabelShown && StatusBar->currentMessage().startsWith(QStringLiteral("Value "))) {
    // The flag says that a label was shown last time, and the prefix that no other text has
    // replaced it since; a message from elsewhere is thus left standing.
    StatusBar->clearMessage();
  }
  fValueLabelShown = !text.isEmpty();
}

void TForm1::StringGrid1KeyDown() {
  StringGrid1TopLeftChanged();
  RepaintPending = true;
}

void TForm1::ComboBoxSendTypeChange() {
  if (static_cast<size_t>(ActiveRow) >= sg_items.size() || ActiveRow < 1) return;
  const int index = ComboBoxSendType->currentIndex();
  // The choice is held twice, as an enum in the record and as text in the cell. Placement reads
  // the record, so it must be set before StringGrid1TopLeftChanged runs.
  sg_items[static_cast<size_t>(ActiveRow)].send_type = static_cast<t_send_type>(index);
  StringGrid1->Model()->SetCellText(col_send_type, ActiveRow, ComboBoxSendType->itemText(index));
  StringGrid1TopLeftChanged();
}

void TForm1::ComboBoxEditTypeChange() {
  if (static_cast<size_t>(ActiveRow) >= sg_items.size() || ActiveRow < 1) return;
  const int index = ComboBoxEditType->currentIndex();
  sg_items[static_cast<size_t>(ActiveRow)].edit_type = static_cast<t_edit_type>(index);
  StringGrid1->Model()->SetCellText(col_edit_type, ActiveRow, ComboBoxEditType->itemText(index));
  StringGrid1TopLeftChanged();
}

void TForm1::TrackBar1Change() {
  bool sent = true;
  Guarded([&] {
    // The flag ends up false only if SetRowValue throws, and the wait below is then skipped.
    sent = false;
    SetRowValue(ActiveRow, TrackBar1->value());
    sent = true;
  });
  // The wait spaces out the values of a drag while the window stays alive. A further move of the
  // bar can enter this handler again from inside it.
  if (sent) DelayWithMessages(10);
}

void TForm1::TabPanelMouseDown() {
  // The cast turns an ActiveRow of -1 into a huge number, so this one test refuses both a negative
  // row and one past the records.
  if (static_cast<size_t>(ActiveRow) >= sg_items.size()) return;
  int value;
  // A trigger gives 127 on each press, and TabPanelMouseUp brings it back to 0. Other rows flip at
  // the press and ignore the release: from OFF the first press gives 127, the next 0.
  if (sg_items[static_cast<size_t>(ActiveRow)].edit_type == et_trigger) {
    value = 127;
  } else {
    SetPanelState(TabPanel->Tag == 0);
    value = TabPanel->Tag == 1 ? 127 : 0;
  }
  SetPanelState(value != 0);
  Guarded([&] { SetRowValue(ActiveRow, value); });
}

void TForm1::TabPanelMouseUp() {
  if (static_cast<size_t>(ActiveRow) >= sg_items.size()) return;
  if (sg_items[static_cast<size_t>(ActiveRow)].edit_type != et_trigger) return;
  SetPanelState(false);
  Guarded([&] { SetRowValue(ActiveRow, 0); });
}

// Builds the whole value anew from boxes 0 to 6 instead of changing one bit: with boxes 6, 2 and 0
// ticked it is 64 + 4 + 1 = 69.
void TForm1::CheckBitClick() {
  int value = 0;
  for (int b = 0; b <= 6; ++b) {
    if (CheckBit[b]->isChecked()) value += 1 << b;
  }
  // Bit 7 never stays ticked; unticking it runs this handler again.
  CheckBit[7]->setChecked(false);
  Guarded([&] { SetRowValue(ActiveRow, value); });
}

void TForm1::Timer1Timer() {
  // Changes elsewhere only set the flag, so many of them between two ticks cost one repaint.
  if (RepaintPending) StringGrid1->viewport()->update();
  RepaintPending = false;
  if (ActiveRow >= 0 && static_cast<size_t>(ActiveRow) < sg_items.size()) {
    // The panel is drawn from the record at each tick, so it also follows values that did not come
    // from a click on it.
    SetPanelState(sg_items[static_cast<size_t>(ActiveRow)].value > 0);
  }
}

// Waits at least ms milliseconds while events go on being handled. Handlers may run inside it and
// change the table or the active row, so a caller must not keep references to records across this
// call.
void TForm1::DelayWithMessages(uint32_t ms) {
  const uint32_t start = platform::TickCount();
  while (platform::TicksSince(start, platform::TickCount()) < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::yield();
  }
}

}  // namespace quillon
