// The main window as screen readers and the keyboard use it: every control
// has a name (the words of the label beside it, or of the active row's
// parameter), the active row's number and help text describe its editors,
// Tab goes through the controls in reading order, and every menu entry has
// a shortcut or an accelerator. Nothing here changes what the window shows.

#include <QMenuBar>

#include "app/main_form.h"
#include "table/table_grid.h"
#include "ui/accessible_widgets.h"

namespace quillon {

namespace {

// The label's words name the control (a label's closing colon is not
// spoken), and the label is tied to it.
void NameAfter(QLabel* label, QWidget* control) {
  QString name = label->text();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  control->setAccessibleName(name);
  label->setBuddy(control);
}

}  // namespace

void TForm1::CreateAccessibility() {
  StringGrid1->setAccessibleName(QStringLiteral("CC Table"));
  NameAfter(Label22, lbxInputDevices);
  NameAfter(Label26, lbxOutputDevices);
  NameAfter(Label25, ComboBoxCCch);
  ComboBoxPrgmChange->setAccessibleName(QStringLiteral("Program Change"));
  NameAfter(Label1, EditSysExRaw);
  EditSysExRaw->setAccessibleDescription(Label36->text());
  Panel1->setAccessibleName(QStringLiteral("Keyboard"));
  NameAfter(Label28, ComboBoxKBch);
  NameAfter(Label27, ScrollOctave);
  NameAfter(Label34, ScrollBarDyn);
  NameKeys();

  // Reading order: the grid and the editors over its row from left to
  // right, the ports, the channel, program and SysEx controls, then the
  // keyboard's panel. Controls that take no focus by Tab are passed over,
  // so the order holds for both ways ApplyKeyboardAccess sets them.
  for (KeyButton* key : Keys) key->setFocusPolicy(Qt::TabFocus);
  ApplyKeyboardAccess(true);
  std::vector<QWidget*> order = {StringGrid1, ComboBoxSendType, TrackBar1};
  for (int b = 7; b >= 0; --b) order.push_back(CheckBit[static_cast<size_t>(b)]);
  order.insert(order.end(), {TabPanel, ComboBoxEditType, lbxInputDevices, MidiDeviceRefresh, lbxOutputDevices,
                             ComboBoxCCch, ComboBoxPrgmChange, EditSysExRaw, BtnSenSysExRaw, CheckBox25});
  order.insert(order.end(), Keys.begin(), Keys.end());
  order.insert(order.end(), {ComboBoxKBch, ScrollOctave, ScrollBarDyn});
  // Qt links into the chain only controls that take the focus: all do
  // while the order is set.
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  // The keyboard is one stop: the key last moved to with the arrows (at
  // first the C of the octave shown); the arrows move among the keys.
  for (KeyButton* key : Keys) key->setFocusPolicy(Qt::NoFocus);
  Key("Button1")->setFocusPolicy(Qt::TabFocus);
  ScrollOctave->setFocusPolicy(Qt::TabFocus);
  ScrollBarDyn->setFocusPolicy(Qt::TabFocus);
  // The menu entry, made later, sets the stops the setting asks for.
  ApplyKeyboardAccess(false);
}

// The window's own Tab stops leave out the grid (Tab moves among its
// cells), the drop-down lists, the bit boxes and the on/off panel, which a
// mouse user reaches. Tools > Full Keyboard Access adds them, so that a
// keyboard alone reaches every control; Ctrl+Tab then leaves the grid.
void TForm1::ApplyKeyboardAccess(bool full) {
  StringGrid1->setFocusPolicy(full ? Qt::StrongFocus : Qt::ClickFocus);
  for (QComboBox* box : {ComboBoxSendType, ComboBoxEditType, ComboBoxCCch, ComboBoxPrgmChange, ComboBoxKBch}) {
    box->setFocusPolicy(full ? Qt::StrongFocus : Qt::ClickFocus);
  }
  // A click on a bit box or the panel leaves the focus where it was.
  for (QCheckBox* box : CheckBit) box->setFocusPolicy(full ? Qt::TabFocus : Qt::NoFocus);
  TabPanel->setFocusPolicy(full ? Qt::TabFocus : Qt::NoFocus);
}

void TForm1::DescribeActiveRow() {
  const int r = ActiveRow;
  if (r < 1 || r >= StringGrid1->RowCount()) return;
  const StringGridModel& model = *StringGrid1->Model();
  const QString name = model.ShownText(col_name, r);
  ComboBoxSendType->setAccessibleName(QStringLiteral("Send type of ") + name);
  ComboBoxEditType->setAccessibleName(QStringLiteral("Edit type of ") + name);
  TrackBar1->setAccessibleName(name + QStringLiteral(" value"));
  TabPanel->setAccessibleName(name + QStringLiteral(" value"));
  for (int b = 0; b < 8; ++b) {
    CheckBit[static_cast<size_t>(b)]->setAccessibleName(QStringLiteral("Bit %1 of %2").arg(b).arg(name));
  }
  // The red number and the help text, as the window shows them.
  const QString description = LabelParamNumber->text() + QStringLiteral(". ") + LabelHelpText->text();
  for (QWidget* w : std::initializer_list<QWidget*>{StringGrid1, ComboBoxSendType, ComboBoxEditType, TrackBar1,
                                                   TabPanel}) {
    w->setAccessibleDescription(description);
  }
  for (QCheckBox* box : CheckBit) box->setAccessibleDescription(description);
}

void TForm1::NameKeys() {
  for (KeyButton* key : Keys) key->setAccessibleName(key->text() + QLatin1Char(' ') + QString::number(NoteOf(key)));
}

}  // namespace quillon
