/*
 * Plays the main window's keyboard, program chooser and SysEx field against recording outputs, and
 * compares the bytes that reach them with the lines in the send pane. A fresh rig is started
 * before each test and stopped after it. Taking the sent messages or the pane's lines also empties
 * them, so a check covers what happened since the last take and the order of takes matters. Output
 * 2 is served before output 0, which fixes the order of the expected lists.
 */
#include <QtTest>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "support/form_rig.h"

using namespace quillon;
using V = std::vector<std::string>;

// The on-screen keyboard, the program chooser and the raw SysEx sender,
// with outputs 0 and 2 of three recording outputs ticked.
class KeyboardFormTest : public QObject {
  Q_OBJECT

 private:
  testing::TestPlaces places_;
  testing::ErrorRecorder errors_;
  testing::FormRig rig_;

  // sendEvent delivers at once, so the key has played its note by the time this returns, and the
  // event may live on the stack.
  void Enter(KeyButton* key) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(key, &e);
  }
  void Leave(KeyButton* key) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(key, &e);
  }
  // Empties the pane as it reads it. A call whose result is dropped clears the lines of the
  // preceding step.
  QStringList SendPane() { return rig_.TakeSendPane(); }

 private slots:
  void initTestCase() { QVERIFY(places_.Use()); }
  void init() {
    rig_.Start();
    errors_.clear();
  }
  void cleanup() { rig_.Stop(); }

  void keysStandWhereDesigned() {
    QCOMPARE(rig_.form->Keys.size(), size_t(24));
    KeyButton* c = rig_.form->Key("Button1");
    QCOMPARE(c->text(), QString("C"));
    // The key's own number at octave 3. At octave 5, set at the start, two octaves are added: 36 +
    // 24 = 60, the value shown in LabelCstart.
    QCOMPARE(c->Tag, 36);
    QCOMPARE(c->geometry(), QRect(194, 58, 41, 25));
    QVERIFY(c->font().bold());
    QCOMPARE(rig_.form->Key("Button9")->geometry(), QRect(222, 27, 41, 25));
    QCOMPARE(rig_.form->Key("Button16")->text(), QString("H"));
    QCOMPARE(rig_.form->Key("Button17")->text(), QString("B"));
    QVERIFY(!rig_.form->Key("Button8")->font().bold());
    QCOMPARE(rig_.form->Key("Button8")->font().pixelSize(), 12);
    QCOMPARE(rig_.form->ComboBoxKBch->itemText(0), QString("1 "));
    QCOMPARE(rig_.form->ScrollOctave->value(), 5);
    QCOMPARE(rig_.form->ScrollBarDyn->value(), 64);
    QCOMPARE(rig_.form->LabelCstart->text(), QString("60"));
    QCOMPARE(rig_.form->LabeC2->text(), QString("72"));
  }

  void notesFollowTheOctave() {
    rig_.form->ScrollOctave->setValue(1);
    // The lowest key lies 7 notes below the C of the label: 12 - 7 = 5 at octave 1. The highest
    // lies 16 above it: 108 + 16 = 124 at octave 9, still within the MIDI limit of 127.
    QCOMPARE(rig_.form->NoteOf(rig_.form->Keys.front()), 5);
    QCOMPARE(rig_.form->LabelCstart->text(), QString("12"));
    QCOMPARE(rig_.form->LabeC2->text(), QString("24"));
    rig_.form->ScrollOctave->setValue(9);
    QCOMPARE(rig_.form->NoteOf(rig_.form->Keys.back()), 124);
    QCOMPARE(rig_.form->LabelCstart->text(), QString("108"));
    QCOMPARE(rig_.form->LabeC2->text(), QString("120"));
    QCOMPARE(rig_.sent.Take(), V{});
  }

  void restingOnAKeyPlaysItsNote() {
    Enter(rig_.form->Key("Button1"));
    Leave(rig_.form->Key("Button1"));
    // Channel 1 is the low digit 0 of the status byte, note 60 is 3C and the dynamics value 64 is
    // 40. The Note Off carries velocity 0.
    QCOMPARE(rig_.sent.Take(), (V{"2: 90 3C 40", "0: 90 3C 40", "2: 80 3C 00", "0: 80 3C 00"}));
    QCOMPARE(SendPane(), QStringList({"[#2] 90 3C 40 (Note ON)", "[#0] 90 3C 40 (Note ON)", "[#2] 80 3C 00 (Note OFF)",
                                      "[#0] 80 3C 00 (Note OFF)"}));
    // Index 15 is channel 16, so the status bytes become 9F and 8F.
    rig_.form->ComboBoxKBch->setCurrentIndex(15);
    rig_.form->ScrollBarDyn->setValue(127);
    Enter(rig_.form->Key("Button20"));
    Leave(rig_.form->Key("Button20"));
    QCOMPARE(rig_.sent.Take(), (V{"2: 9F 4C 7F", "0: 9F 4C 7F", "2: 8F 4C 00", "0: 8F 4C 00"}));
  }

  void permanentNotesAndTheTwentyFourNoteOffs() {
    rig_.form->CheckBox25->click();
    QVERIFY(rig_.form->CheckBox25->isChecked());
    for (int k = 0; k < 5; ++k) {
      Enter(rig_.form->Keys[static_cast<size_t>(k)]);
      Leave(rig_.form->Keys[static_cast<size_t>(k)]);
    }
    // While the box is ticked, leaving a key sends nothing, so the notes keep sounding until the
    // box is cleared.
    QCOMPARE(rig_.sent.Take().size(), size_t(10));  // five Note Ons to two outputs, no Note Off
    SendPane();
    rig_.form->CheckBox25->click();
    const V offs = rig_.sent.Take();
    QCOMPARE(offs.size(), size_t(48));
    for (int n = 0; n < 24; ++n) {
      char expected[16];
      // Clearing the box sends a Note Off for the whole keyboard, notes 53 to 76 at octave 5,
      // whether played or not. The messages come in pairs, output 2 at the even places and output
      // 0 at the odd ones.
      std::snprintf(expected, sizeof expected, "2: 80 %02X 00", 53 + n);
      QCOMPARE(offs[static_cast<size_t>(2 * n)], std::string(expected));
    }
    QCOMPARE(SendPane().size(), 48);
  }

  void programChooserSendsOnTheBaseChannel() {
    rig_.form->ComboBoxCCch->setCurrentIndex(2);
    rig_.form->ComboBoxPrgmChange->setCurrentIndex(40);
    QCOMPARE(rig_.sent.Take(), V{});  // choosing by program sends nothing
    // Qt emits activated when a user picks an entry, not for setCurrentIndex, so the test emits it
    // by hand. Index 2 of the channel box gives C2, and program index 40 gives 28.
    emit rig_.form->ComboBoxPrgmChange->activated(40);
    QCOMPARE(rig_.sent.Take(), (V{"2: C2 28 00", "0: C2 28 00"}));
    QCOMPARE(SendPane(), QStringList({"[#2] C2 28 00 (PrgChange)", "[#0] C2 28 00 (PrgChange)"}));
  }

  // A SysEx over an output's limit, and notes and a program change to an
  // output whose device is gone, are refused there: the send pane says so
  // with the driver's reason in place of the sent lines; no message box.
  void refusedMessagesAreLoggedAsNotSent() {
    rig_.sent.LimitSysEx(0, 16379);
    std::string hex = "F0";
    // F0, 16378 data bytes and F7 make 16380 bytes, one more than output 0 is set to carry.
    for (int i = 0; i < 16378; ++i) hex += "01";
    hex += "F7";
    rig_.form->EditSysExRaw->setText(QString::fromStdString(hex));
    rig_.form->BtnSenSysExRaw->click();
    const V sent = rig_.sent.Take();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].substr(0, 15), std::string("2: SysEx F0 01 "));
    const QStringList pane = SendPane();
    // Two lines for output 2, its heading and the bytes, and one line for the refusal at output 0.
    QCOMPARE(pane.size(), 3);
    QCOMPARE(pane[0], QString("[#2] (16380 Bytes SysEx)"));
    QCOMPARE(pane[2], QString("### Not sent to [#0]: SysEx of 16380 bytes, Recorder 0 carries at most 16379"));

    rig_.sent.RefuseAll(2, midi::MIDIERR_NODEVICE);
    const QString gone = "### Not sent to [#2]: The MIDI port is no longer present.";
    rig_.form->ComboBoxPrgmChange->setCurrentIndex(40);
    emit rig_.form->ComboBoxPrgmChange->activated(40);
    Enter(rig_.form->Key("Button1"));
    Leave(rig_.form->Key("Button1"));
    // Output 0 still gets its messages although output 2, served before it, refuses each one. A
    // refusal must not end the round through the outputs.
    QCOMPARE(rig_.sent.Take(), (V{"0: C0 28 00", "0: 90 3C 40", "0: 80 3C 00"}));
    QCOMPARE(SendPane(), QStringList({gone, "[#0] C0 28 00 (PrgChange)", gone, "[#0] 90 3C 40 (Note ON)", gone,
                                      "[#0] 80 3C 00 (Note OFF)"}));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
  }

  // A port that does not open says why in the send pane, with the
  // driver's own words; no box. Its messages are then logged as not sent.
  void portThatFailsToOpenSaysWhyInTheSendPane() {
    // Set before the item is ticked, because ticking it opens the port.
    rig_.sent.RefuseOpen(1, midi::MMSYSERR_ALLOCATED, "the device is held by another program");
    rig_.form->lbxOutputDevices->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(SendPane(), QStringList({"### Could not open the MIDI output [#1] Recorder 1: "
                                      "The device is already in use by another program. "
                                      "(the device is held by another program)"}));
    rig_.form->BtnSenSysExRaw->click();
    const QStringList pane = SendPane();
    // Looks for the one line, as the outputs that are open add their own lines to the pane.
    QVERIFY2(pane.contains("### Not sent to [#1]: The output could not be opened: The device is already in use by "
                           "another program. (the device is held by another program)"),
             qPrintable(pane.join('\n')));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    rig_.sent.TakeEverything();
  }

  void rawSysExGoesToEveryTickedOutputWithItsLines() {
    rig_.form->BtnSenSysExRaw->click();
    QCOMPARE(rig_.sent.Take(), (V{"2: SysEx F0 00 20 04 00 00 F7", "0: SysEx F0 00 20 04 00 00 F7"}));
    QCOMPARE(SendPane(), QStringList({"[#2] (7 Bytes SysEx)", "F0 00 20 04 00 00 F7 ", "[#0] (7 Bytes SysEx)",
                                      "F0 00 20 04 00 00 F7 "}));
    // Lower case, missing spaces and double spaces are accepted: the text reads as the six bytes
    // F0 7E 7F 06 01 F7.
    rig_.form->EditSysExRaw->setText("f0 7e7f 06  01 f7");
    rig_.form->BtnSenSysExRaw->click();
    QCOMPARE(rig_.sent.Take(), (V{"2: SysEx F0 7E 7F 06 01 F7", "0: SysEx F0 7E 7F 06 01 F7"}));
    QCOMPARE(SendPane().mid(0, 2), QStringList({"[#2] (6 Bytes SysEx)", "F0 7E 7F 06 01 F7 "}));

    // The first text holds three bytes. The second ends in a single digit, 11 digits in all, which
    // do not pair up into bytes. Both are turned down before an output or the pane gets anything.
    const std::pair<const char*, const char*> bad[] = {{"F0 00 F7", "SysEx string too short"},
                                                       {"F0 00 20 04 00 F", "SysEx string corrupted"}};
    for (const auto& [text, message] : bad) {
      rig_.form->EditSysExRaw->setText(text);
      rig_.form->BtnSenSysExRaw->click();
      QCOMPARE(errors_, QStringList({message}));
      errors_.clear();
      QCOMPARE(rig_.sent.Take(), V{});
      QVERIFY(SendPane().isEmpty());
    }
    // With no output ticked nothing happens at all, even for a bad text.
    rig_.form->lbxOutputDevices->item(0)->setCheckState(Qt::Unchecked);
    rig_.form->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    rig_.form->BtnSenSysExRaw->click();
    QVERIFY(errors_.isEmpty());
  }
};

QTEST_MAIN(KeyboardFormTest)
#include "main_form_keyboard_test.moc"
