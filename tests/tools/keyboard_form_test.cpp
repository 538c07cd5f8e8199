/*
 * Drives the main form's on-screen keys, program chooser and raw SysEx field and checks two
 * results: the messages that reach a recording MIDI backend and the lines shown in the monitor
 * form. For every test, init builds a new driver, form and monitor, and cleanup takes them down
 * again. The sent log and the monitor pane are both emptied by reading them, so a comparison
 * covers only what happened since the previous read. Errors arrive in a list through a sink set
 * once for the whole run.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/error_report.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "support/recording_backend.h"

using namespace quillon;
using testing::RecordingBackend;
using testing::SentLog;
using V = std::vector<std::string>;

// The on-screen keyboard, the program chooser and the raw SysEx sender,
// with outputs 0 and 2 of three recording outputs ticked.
class KeyboardFormTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir_;
  QTemporaryDir workDir_;
  SentLog sent_;
  QStringList errors_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> monitor_;

  void Enter(KeyButton* key) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(key, &e);
  }
  void Leave(KeyButton* key) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(key, &e);
  }
  // Empty text splits into one empty string; removeAll drops it, as a null QString equals an empty
  // one, so an empty pane gives an empty list.
  QStringList SendPane() {
    QStringList lines = monitor_->Memo2->toPlainText().split('\n');
    monitor_->Memo2->clear();
    lines.removeAll(QString());
    return lines;
  }

 private slots:
  void initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    QVERIFY(QDir::setCurrent(workDir_.path()));
    SetErrorSink([this](const QString& m) { errors_ << m; });
  }
  // The driver must be in place before TForm1 is built, as the output list is already filled when
  // the constructor returns.
  void init() {
    FreeMidiPorts();
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(std::make_unique<RecordingBackend>(sent_));
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
    form_ = std::make_unique<TForm1>();
    monitor_ = std::make_unique<TForm3>(form_->IncomingLines());
    form_->SetMonitor(monitor_.get());
    form_->lbxOutputDevices->item(0)->setCheckState(Qt::Checked);
    form_->lbxOutputDevices->item(2)->setCheckState(Qt::Checked);
    errors_.clear();
    sent_.Take();
  }
  // The form holds a raw pointer to the monitor, and the monitor was built from the form's lines,
  // so PrepareEnd runs while both still exist.
  void cleanup() {
    form_->PrepareEnd();
    monitor_.reset();
    form_.reset();
    FreeMidiPorts();
    midi::SetDriver(nullptr);
  }

  void keysStandWhereDesigned() {
    QCOMPARE(form_->Keys.size(), size_t(24));
    KeyButton* c = form_->Key("Button1");
    QCOMPARE(c->text(), QString("C"));
    QCOMPARE(c->Tag, 36);
    QCOMPARE(c->geometry(), QRect(194, 58, 41, 25));
    QVERIFY(c->font().bold());
    QCOMPARE(form_->Key("Button9")->geometry(), QRect(222, 27, 41, 25));
    QCOMPARE(form_->Key("Button16")->text(), QString("H"));
    QCOMPARE(form_->Key("Button17")->text(), QString("B"));
    QVERIFY(!form_->Key("Button8")->font().bold());
    QCOMPARE(form_->Key("Button8")->font().pixelSize(), 12);
    QCOMPARE(form_->ComboBoxKBch->itemText(0), QString("1 "));
    QCOMPARE(form_->ScrollOctave->value(), 5);
    QCOMPARE(form_->ScrollBarDyn->value(), 64);
    QCOMPARE(form_->LabelCstart->text(), QString("60"));
    QCOMPARE(form_->LabeC2->text(), QString("72"));
  }

  void notesFollowTheOctave() {
    form_->ScrollOctave->setValue(1);
    // The 24 keys rise by one semitone each. The lowest is note 5 at octave 1 and an octave adds
    // 12, so the highest at octave 9 is 5 + 23 + 8 * 12 = 124, still within the 127 of MIDI.
    QCOMPARE(form_->NoteOf(form_->Keys.front()), 5);
    QCOMPARE(form_->LabelCstart->text(), QString("12"));
    QCOMPARE(form_->LabeC2->text(), QString("24"));
    form_->ScrollOctave->setValue(9);
    QCOMPARE(form_->NoteOf(form_->Keys.back()), 124);
    QCOMPARE(form_->LabelCstart->text(), QString("108"));
    QCOMPARE(form_->LabeC2->text(), QString("120"));
    QCOMPARE(sent_.Take(), V{});
  }

  void restingOnAKeyPlaysItsNote() {
    Enter(form_->Key("Button1"));
    Leave(form_->Key("Button1"));
    // Button1 has Tag 36 and plays 60 (3C) at octave 5; 40 is the dynamics value 64. Output 2 is
    // served before output 0.
    QCOMPARE(sent_.Take(), (V{"2: 90 3C 40", "0: 90 3C 40", "2: 80 3C 00", "0: 80 3C 00"}));
    QCOMPARE(SendPane(), QStringList({"[#2] 90 3C 40 (Note ON)", "[#0] 90 3C 40 (Note ON)", "[#2] 80 3C 00 (Note OFF)",
                                      "[#0] 80 3C 00 (Note OFF)"}));
    form_->ComboBoxKBch->setCurrentIndex(15);
    form_->ScrollBarDyn->setValue(127);
    // Index 15 gives the channel nibble F, and Button20 is the highest key: 53 + 23 = 76,
    // hexadecimal 4C.
    Enter(form_->Key("Button20"));
    Leave(form_->Key("Button20"));
    QCOMPARE(sent_.Take(), (V{"2: 9F 4C 7F", "0: 9F 4C 7F", "2: 8F 4C 00", "0: 8F 4C 00"}));
  }

  void permanentNotesAndTheTwentyFourNoteOffs() {
    form_->CheckBox25->click();
    QVERIFY(form_->CheckBox25->isChecked());
    for (int k = 0; k < 5; ++k) {
      Enter(form_->Keys[static_cast<size_t>(k)]);
      Leave(form_->Keys[static_cast<size_t>(k)]);
    }
    QCOMPARE(sent_.Take().size(), size_t(10));  // five Note Ons to two outputs, no Note Off
    SendPane();
    form_->CheckBox25->click();
    const V offs = sent_.Take();
    QCOMPARE(offs.size(), size_t(48));
    // Unticking sends a Note Off for all 24 keys, not only the five played. The outputs alternate,
    // so even indexes hold output 2: n = 0 is note 53 (35), n = 23 is note 76 (4C).
    for (int n = 0; n < 24; ++n) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "2: 80 %02X 00", 53 + n);
      QCOMPARE(offs[static_cast<size_t>(2 * n)], std::string(expected));
    }
    QCOMPARE(SendPane().size(), 48);
  }

  void programChooserSendsOnTheBaseChannel() {
    form_->ComboBoxCCch->setCurrentIndex(2);
    form_->ComboBoxPrgmChange->setCurrentIndex(40);
    QCOMPARE(sent_.Take(), V{});  // choosing by program sends nothing
    // Setting the index in code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it by hand.
    emit form_->ComboBoxPrgmChange->activated(40);
    QCOMPARE(sent_.Take(), (V{"2: C2 28 00", "0: C2 28 00"}));
    QCOMPARE(SendPane(), QStringList({"[#2] C2 28 00 (PrgChange)", "[#0] C2 28 00 (PrgChange)"}));
  }

  void rawSysExGoesToEveryTickedOutputWithItsLines() {
    form_->BtnSenSysExRaw->click();
    QCOMPARE(sent_.Take(), (V{"2: SysEx F0 00 20 04 00 00 F7", "0: SysEx F0 00 20 04 00 00 F7"}));
    QCOMPARE(SendPane(), QStringList({"[#2] (7 Bytes SysEx)", "F0 00 20 04 00 00 F7 ", "[#0] (7 Bytes SysEx)",
                                      "F0 00 20 04 00 00 F7 "}));
    form_->EditSysExRaw->setText("f0 7e7f 06  01 f7");
    form_->BtnSenSysExRaw->click();
    QCOMPARE(sent_.Take(), (V{"2: SysEx F0 7E 7F 06 01 F7", "0: SysEx F0 7E 7F 06 01 F7"}));
    QCOMPARE(SendPane().mid(0, 2), QStringList({"[#2] (6 Bytes SysEx)", "F0 7E 7F 06 01 F7 "}));

    const std::pair<const char*, const char*> bad[] = {{"F0 00 F7", "SysEx string too short"},
                                                       {"F0 00 20 04 00 F", "SysEx string corrupted"}};
    for (const auto& [text, message] : bad) {
      form_->EditSysExRaw->setText(text);
      form_->BtnSenSysExRaw->click();
      // One message although two outputs are ticked: the text is refused before anything is sent.
      QCOMPARE(errors_, QStringList({message}));
      errors_.clear();
      QCOMPARE(sent_.Take(), V{});
      QVERIFY(SendPane().isEmpty());
    }
    // With no output ticked nothing happens at all, even for a bad text.
    form_->lbxOutputDevices->item(0)->setCheckState(Qt::Unchecked);
    form_->lbxOutputDevices->item(2)->setCheckState(Qt::Unchecked);
    // The field still holds the last bad text from the loop.
    form_->BtnSenSysExRaw->click();
    QVERIFY(errors_.isEmpty());
  }
};

QTEST_MAIN(KeyboardFormTest)
#include "keyboard_form_test.moc"
