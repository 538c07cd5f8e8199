#include <QAccessible>
#include <QMenuBar>
#include <QtTest>

#include "app/main_form.h"
#include "linktest_window/link_test_window.h"
#include "monitor/monitor_form.h"
#include "support/form_rig.h"
#include "tools/nrpn_calc_form.h"
#include "ui/app_settings.h"
#include "verify/sweep_dialog.h"
#include "verify/verify_window.h"

using namespace quillon;

namespace {

using V = std::vector<std::string>;

}  // namespace

// The main window as a screen reader reads it through Qt's accessibility:
// names, values and descriptions of its controls, the port lists' ticks,
// the keyboard played from the keyboard, the Tab order and the menus'
// accelerators. Recording outputs 0 and 2 of three are ticked.
class MainFormAccessTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;

  void Load(const std::vector<TableGrid::Row>& rows) {
    TableGrid grid(static_cast<int>(rows.size()) + 1);
    grid.RowCells(0) = {"Send", "Number", "Name", "Value", "Edit", "Max", "Help"};
    for (size_t i = 0; i < rows.size(); ++i) grid.RowCells(static_cast<int>(i) + 1) = rows[i];
    rig_.form->StringGrid1->Model()->ReplaceGrid(std::move(grid));
    rig_.form->RebuildItems();
    rig_.form->StringGrid1TopLeftChanged();
    rig_.sent.Take();
  }
  void Select(int row) {
    rig_.form->StringGrid1->setCurrentIndex(rig_.form->StringGrid1->Model()->index(row - 1, 3));
  }
  void LoadAndSelect(int row) {
    Load({{"CC", "7", "Channel Volume", "100", "Track", "127", "Loudness of the whole channel."},
          {"CC", "4", "Foot Controller", "9", "Bits", "127", "A pedal's position."},
          {"CC", "64", "Sustain", "127", "Button", "127", "Holds the notes."}});
    Select(row);
  }
  void Activate() {
    rig_.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig_.form.get()));
  }
  QWidget* Control(const QString& which) const {
    TForm1& f = *rig_.form;
    static const QStringList bits = {"CheckBit0", "CheckBit1", "CheckBit2", "CheckBit3",
                                     "CheckBit4", "CheckBit5", "CheckBit6", "CheckBit7"};
    if (bits.contains(which)) return f.CheckBit[static_cast<size_t>(bits.indexOf(which))];
    if (which == "Memo1") return rig_.monitor->Memo1;
    if (which == "Memo2") return rig_.monitor->Memo2;
    if (which.startsWith("Button")) return f.Key(qPrintable(which));
    return f.findChild<QWidget*>(which);
  }

 private slots:
  void initTestCase() { QVERIFY(places_.Use()); }
  void init() {
    rig_.Start();
    errors_.clear();
  }
  void cleanup() {
    rig_.Stop();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  // Every control with its role, name and value, with a row of each kind
  // of value editor active.
  void controlsHaveNamesAndValues_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    const auto add = [](const char* tag, int row, const char* control, QAccessible::Role role, const char* name,
                        const char* value) {
      QTest::newRow(tag) << row << control << static_cast<int>(role) << name << value;
    };
    add("grid", 1, "StringGrid1", QAccessible::Table, "CC Table", "-");
    add("send type", 1, "ComboBoxSendType", QAccessible::ComboBox, "Send type of Channel Volume", "CC");
    add("track bar", 1, "TrackBar1", QAccessible::Slider, "Channel Volume value", "100");
    add("edit type", 1, "ComboBoxEditType", QAccessible::ComboBox, "Edit type of Channel Volume", "Track");
    add("bit 3", 2, "CheckBit3", QAccessible::CheckBox, "Bit 3 of Foot Controller", "");
    add("bit 0", 2, "CheckBit0", QAccessible::CheckBox, "Bit 0 of Foot Controller", "");
    add("on/off panel", 3, "TabPanel", QAccessible::Button, "Sustain value", "ON");
    add("input ports", 1, "lbxInputDevices", QAccessible::List, "MIDI Input Devices", "-");
    add("output ports", 1, "lbxOutputDevices", QAccessible::List, "MIDI Ouput Devices", "-");
    add("refresh", 1, "MidiDeviceRefresh", QAccessible::Button, "Refresh", "");
    add("base channel", 1, "ComboBoxCCch", QAccessible::ComboBox, "Base MIDI Channel", "1");
    add("program", 1, "ComboBoxPrgmChange", QAccessible::ComboBox, "Program Change", "1 - Acoustic Grand Piano");
    add("sysex field", 1, "EditSysExRaw", QAccessible::EditableText, "SysEx Data", "F0 00 20 04 00 00 F7");
    add("send sysex", 1, "BtnSenSysExRaw", QAccessible::Button, "Send SysEx", "");
    add("hold box", 1, "CheckBox25", QAccessible::CheckBox, "Permanent Notes - uncheck for all OFF", "");
    add("keyboard channel", 1, "ComboBoxKBch", QAccessible::ComboBox, "Keyboard Channel", "1");
    add("octave", 1, "ScrollOctave", QAccessible::ScrollBar, "MIDI Oktave", "5");
    add("velocity", 1, "ScrollBarDyn", QAccessible::ScrollBar, "MIDI Velocity", "64");
    add("key C", 1, "Button1", QAccessible::Button, "C 60", "");
    add("key H", 1, "Button16", QAccessible::Button, "H 59", "");
    add("key C#", 1, "Button15", QAccessible::Button, "C# 73", "");
    add("receive pane", 1, "Memo1", QAccessible::EditableText, "MIDI Receive", "");
    add("send pane", 1, "Memo2", QAccessible::EditableText, "MIDI Send", "");
  }
  void controlsHaveNamesAndValues() {
    QFETCH(int, row);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, value);
    LoadAndSelect(row);
    QWidget* w = Control(control);
    QVERIFY2(w, qPrintable(control));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    QCOMPARE(static_cast<int>(a->role()), role);
    QCOMPARE(a->text(QAccessible::Name), name);
    // Qt's item views answer their name as their value: not theirs to say.
    if (value != "-") QCOMPARE(a->text(QAccessible::Value), value);
    // A label's words name its control, and the label says so.
    for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
      QCOMPARE(other->text(QAccessible::Name).remove(':'), name);
    }
  }

  // No control a user reaches with Tab or a click goes unnamed, in any of
  // the windows: the main window (a row of each editor kind active), the
  // monitor, the calculator, Verify Table and Sweep Value.
  void everyControlThatTakesTheFocusHasAName() {
    TForm2 calculator([](const QString&) {});
    VerifyWindow verify;
    SweepDialog sweep;
    rig_.form->LinkTestClick();
    QWidget* linkTest = rig_.form->LinkTestResults();
    QVERIFY(linkTest);
    QStringList unnamed;
    for (int row = 1; row <= 3; ++row) {
      LoadAndSelect(row);
      for (QWidget* window : std::initializer_list<QWidget*>{rig_.form.get(), rig_.monitor.get(),
                                                              &calculator, &verify, &sweep, linkTest}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
          if (w->focusPolicy() == Qt::NoFocus || w->isHidden() || w->focusProxy()) continue;
          // A drop-down list's own list is named by the list it belongs to.
          if (qobject_cast<QComboBox*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) continue;
          QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
          if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << QString("%1 %2 (row %3)").arg(w->metaObject()->className(), w->objectName()).arg(row);
          }
        }
      }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
  }

  // The editors and the grid are described by the red number and the help
  // text; the description follows the active row.
  void activeRowDescribesItsEditors() {
    LoadAndSelect(1);
    for (QWidget* w : std::initializer_list<QWidget*>{rig_.form->StringGrid1, rig_.form->TrackBar1,
                                                     rig_.form->ComboBoxSendType, rig_.form->ComboBoxEditType}) {
      QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description),
               QString("7 ($07). Loudness of the whole channel."));
    }
    Select(2);
    QCOMPARE(QAccessible::queryAccessibleInterface(rig_.form->CheckBit[5])->text(QAccessible::Description),
             QString("4 ($04). A pedal's position."));
    QCOMPARE(QAccessible::queryAccessibleInterface(rig_.form->CheckBit[0])->state().checked, true);  // 9 = 8 + 1
    QCOMPARE(QAccessible::queryAccessibleInterface(rig_.form->CheckBit[1])->state().checked, false);
  }

  // A port item is checkable and tells its tick; Space on the list's
  // current item ticks it, and the router opens the port, as a click does.
  void spaceTicksThePortItem() {
    QListWidget* list = rig_.form->lbxOutputDevices;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    QCOMPARE(a->childCount(), 3);
    const auto item = [&](int i) { return a->child(i); };
    QCOMPARE(item(1)->text(QAccessible::Name), QString("Recorder 1"));
    QVERIFY(item(1)->state().checkable);
    QVERIFY(!item(1)->state().checked);
    QCOMPARE(item(1)->text(QAccessible::Description), QString("not ticked"));
    QVERIFY(item(0)->state().checked);  // ticked by the rig
    QCOMPARE(item(0)->text(QAccessible::Description), QString("ticked"));

    Activate();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Space);
    QVERIFY(item(1)->state().checked);
    QCOMPARE(item(1)->text(QAccessible::Description), QString("ticked"));
    QVERIFY(rig_.form->OutputTicked(1));
    // The newly ticked output takes the next note.
    rig_.form->SendNote(0, 60, 1);
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 01", "1: 90 3C 01", "0: 90 3C 01"}));
    QTest::keyClick(list, Qt::Key_Space);
    QVERIFY(!item(1)->state().checked);
    QVERIFY(!rig_.form->OutputTicked(1));
  }

  // Space (or Enter) held on a key plays its note: on when pressed, off when
  // let go; the key's repeats while held play nothing. With permanent
  // notes the note stays on.
  void keyboardPlaysAKeyHeldWithSpace_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("permanent");
    QTest::newRow("space") << int(Qt::Key_Space) << false;
    QTest::newRow("enter") << int(Qt::Key_Return) << false;
    QTest::newRow("permanent notes") << int(Qt::Key_Space) << true;
  }
  void keyboardPlaysAKeyHeldWithSpace() {
    QFETCH(int, key);
    QFETCH(bool, permanent);
    rig_.form->CheckBox25->setChecked(permanent);
    Activate();
    KeyButton* c = rig_.form->Key("Button1");
    c->setFocus(Qt::TabFocusReason);
    QTest::keyPress(c, Qt::Key(key));
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 40", "0: 90 3C 40"}));
    // Repeats of the held key, as the system sends them.
    for (int i = 0; i < 3; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(c, &repeat);
      QKeyEvent repeatUp(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(c, &repeatUp);
    }
    QCOMPARE(rig_.sent.Take(), V{});
    QTest::keyRelease(c, Qt::Key(key));
    QCOMPARE(rig_.sent.Take(), permanent ? V{} : (V{"2: 80 3C 00", "0: 80 3C 00"}));
  }

  // The arrows move the focus among the keys, the key with the focus is
  // the keyboard's one Tab stop, and a key let go after the octave changed
  // ends the note it began.
  void arrowsMoveAmongTheKeys() {
    Activate();
    TForm1& f = *rig_.form;
    KeyButton* c = f.Key("Button1");
    c->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), f.Key("Button9"));  // C#
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), f.Key("Button16"));  // H
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), f.Keys.back());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(QApplication::focusWidget(), f.Keys.front());
    int tabStops = 0;
    for (KeyButton* k : f.Keys) tabStops += (k->focusPolicy() & Qt::TabFocus) ? 1 : 0;
    QCOMPARE(tabStops, 1);
    QVERIFY(f.Keys.front()->focusPolicy() & Qt::TabFocus);

    KeyButton* low = f.Keys.front();  // F 53
    QTest::keyPress(low, Qt::Key_Space);
    f.ScrollOctave->setValue(6);
    QCOMPARE(QAccessible::queryAccessibleInterface(low)->text(QAccessible::Name), QString("F 65"));
    QTest::keyRelease(low, Qt::Key_Space);
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 35 40", "0: 90 35 40", "2: 80 35 00", "0: 80 35 00"}));
    // Leaving a held key lets it go.
    QTest::keyPress(low, Qt::Key_Space);
    QTest::keyClick(low, Qt::Key_Right);
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 41 40", "0: 90 41 40", "2: 80 41 00", "0: 80 41 00"}));
  }

  // Tab goes through the controls in reading order. The window's own stops
  // leave out the grid, the drop-down lists and the bit boxes; Full
  // Keyboard Access adds them, and Ctrl+Tab leaves the grid.
  void tabFollowsTheReadingOrder_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("stops");
    QTest::newRow("the window's own stops")
        << false
        << QStringList({"lbxInputDevices", "MidiDeviceRefresh", "lbxOutputDevices", "EditSysExRaw", "BtnSenSysExRaw",
                        "CheckBox25", "Button1", "ScrollOctave", "ScrollBarDyn"});
    QTest::newRow("full keyboard access")
        << true
        << QStringList({"lbxInputDevices", "MidiDeviceRefresh", "lbxOutputDevices", "ComboBoxCCch",
                        "ComboBoxPrgmChange", "EditSysExRaw", "BtnSenSysExRaw", "CheckBox25", "Button1",
                        "ComboBoxKBch", "ScrollOctave", "ScrollBarDyn", "StringGrid1", "ComboBoxSendType",
                        "CheckBit7", "CheckBit6", "CheckBit5", "CheckBit4", "CheckBit3", "CheckBit2", "CheckBit1",
                        "CheckBit0", "ComboBoxEditType"});
  }
  void tabFollowsTheReadingOrder() {
    QFETCH(bool, full);
    QFETCH(QStringList, stops);
    LoadAndSelect(2);
    Activate();
    TForm1& f = *rig_.form;
    QVERIFY(!f.FullKeyboardAccess1->isChecked());  // off until the user turns it on
    f.FullKeyboardAccess1->setChecked(full);
    f.lbxInputDevices->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < 40; ++i) {
      QWidget* w = QApplication::focusWidget();
      QVERIFY(w);
      if (i > 0 && w == f.lbxInputDevices) break;
      visited << w->objectName();
      QTest::keyClick(w, Qt::Key_Tab, w == f.StringGrid1 ? Qt::ControlModifier : Qt::NoModifier);
    }
    QCOMPARE(visited, stops);
    QCOMPARE(AppSettings().ReadInt(QStringLiteral("FullKeyboardAccess")).value_or(0), full ? 1 : 0);
    // A click on a drop-down list gives it the focus either way.
    QCOMPARE(f.ComboBoxCCch->focusPolicy() & Qt::ClickFocus, Qt::ClickFocus);
  }

  // Every menu entry has its shortcut or an accelerator, none shared in a
  // menu; the menu titles have theirs.
  void everyMenuEntryHasAKey() {
    TForm1& f = *rig_.form;
    QList<QMenu*> menus = {f.PopupMenuSG, rig_.monitor->ReceivePane()->menu(), rig_.monitor->SendPane()->menu()};
    QStringList titles;
    for (QAction* top : f.menuBar()->actions()) {
      titles << top->text();
      menus << top->menu();
    }
    QCOMPARE(titles, QStringList({"&File", "&Tools"}));
    for (int m = 0; m < menus.size(); ++m) {
      QSet<QChar> keys;
      for (QAction* a : menus[m]->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) menus << a->menu();
        if (!a->shortcut().isEmpty()) continue;
        const qsizetype at = a->text().indexOf('&');
        QVERIFY2(at >= 0 && at + 1 < a->text().size(), qPrintable(a->text()));
        const QChar key = a->text()[at + 1].toLower();
        QVERIFY2(!keys.contains(key), qPrintable(a->text()));
        keys.insert(key);
      }
    }
    QCOMPARE(f.SendRpnNull1->text(), QString("Send RPN &Null"));
  }
};

QTEST_MAIN(MainFormAccessTest)
#include "main_form_access_test.moc"
