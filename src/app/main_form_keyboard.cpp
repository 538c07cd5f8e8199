// The on-screen keyboard, the program chooser and the raw SysEx sender of
// the main window. Everything here runs on the user-interface thread.

#include "app/main_form.h"
#include "ui/widgets.h"
#include "midi/midi_ports.h"
#include "midi/sysex_hex.h"
#include "monitor/monitor_form.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>

namespace quillon {

namespace {

// The design of one key, from which CreateKeyboard builds the widget. The tag rises by one
// semitone from row to row, 29 to 52, and NoteOf turns it into a MIDI note. StepKey relies on the
// order of the rows and CheckBox25Click on the range of tags, so a change to the table must keep
// both in step.
struct KeyDesign {
  const char* name;
  const char* caption;
  int tag;
  int left;
  bool upper;  // black key
  int font;    // 0 window font, 1 bold Arial 12, 2 Arial 12
};

// German key names: "B" is B flat, "H" is B natural.
constexpr KeyDesign kKeys[24] = {
    {"Button24", "F", 29, 6, false, 0},    {"Button23", "F#", 30, 30, true, 0},   {"Button22", "G", 31, 53, false, 0},
    {"Button21", "G#", 32, 77, true, 0},   {"Button18", "A", 33, 100, false, 0},  {"Button17", "B", 34, 124, true, 0},
    {"Button16", "H", 35, 147, false, 0},  {"Button1", "C", 36, 194, false, 1},   {"Button9", "C#", 37, 222, true, 1},
    {"Button2", "D", 38, 241, false, 1},   {"Button10", "D#", 39, 269, true, 1},  {"Button3", "E", 40, 288, false, 1},
    {"Button4", "F", 41, 335, false, 1},   {"Button11", "F#", 42, 359, true, 1},  {"Button5", "G", 43, 382, false, 1},
    {"Button12", "G#", 44, 406, true, 1},  {"Button6", "A", 45, 429, false, 1},   {"Button13", "B", 46, 453, true, 1},
    {"Button7", "H", 47, 476, false, 1},   {"Button8", "C", 48, 523, false, 2},   {"Button15", "C#", 49, 550, true, 0},
    {"Button14", "D", 50, 569, false, 0},  {"Button19", "D#", 51, 597, true, 0},  {"Button20", "E", 52, 616, false, 0},
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect bounds) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  // The given size is a minimum: a text that needs more room widens the label, while its top left
  // corner stays in place.
  l->setGeometry(QRect(bounds.topLeft(), bounds.size().expandedTo(l->sizeHint())));
  return l;
}

QScrollBar* MakeScrollBar(QWidget* parent, const char* name, QRect bounds, int min, int max, int position) {
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromLatin1(name));
  // The range comes before the position, because a QScrollBar clamps its value to the range it has
  // at that moment.
  bar->setRange(min, max);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setValue(position);
  bar->setGeometry(bounds);
  return bar;
}

}  // namespace

void TForm1::CreateKeyboard() {
  CheckBox25 = new QCheckBox(QStringLiteral("Permanent Notes - uncheck for all OFF"), Panel1);
  CheckBox25->setObjectName(QStringLiteral("CheckBox25"));
  CheckBox25->setGeometry(6, 4, 214, 17);
  connect(CheckBox25, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBox25Click(); }); });

  const QFont red12 = PixelFont(QStringLiteral("Arial"), 12, true);
  Label20 = MakeLabel(Panel1, "Label20", QStringLiteral("MIDI Note"), QRect(6, 83, 53, 15));
  LabelCstart = MakeLabel(Panel1, "LabelCstart", QStringLiteral("60"), QRect(207, 83, 14, 15));
  LabeC2 = MakeLabel(Panel1, "LabeC2", QStringLiteral("72"), QRect(535, 83, 14, 15));
  for (QLabel* l : {Label20, LabelCstart, LabeC2}) {
    l->setFont(red12);
    SetTextColor(l, Qt::red);
    l->resize(l->size().expandedTo(l->sizeHint()));
  }

  Label28 = MakeLabel(Panel1, "Label28", QStringLiteral("Keyboard Channel:"), QRect(672, 11, 92, 14));
  ComboBoxKBch = MakeDropDownList(Panel1, ChannelItems());
  ComboBoxKBch->setObjectName(QStringLiteral("ComboBoxKBch"));
  ComboBoxKBch->setStatusTip(QStringLiteral("MIDI channel for virtual keyboard"));
  ComboBoxKBch->setGeometry(770, 8, 53, 21);
  Label27 = MakeLabel(Panel1, "Label27", QStringLiteral("MIDI Oktave"), QRect(672, 39, 56, 14));
  // The bar stands at 5 before its handler is connected, so the first texts of the two C labels
  // must already fit: 12 * 5 = 60 and 60 + 12 = 72.
  ScrollOctave = MakeScrollBar(Panel1, "ScrollOctave", QRect(745, 39, 127, 17), 1, 9, 5);
  connect(ScrollOctave, &QScrollBar::valueChanged, this, &TForm1::ScrollOctaveChange);
  Label34 = MakeLabel(Panel1, "Label34", QStringLiteral("MIDI Velocity"), QRect(672, 60, 60, 14));
  // The lowest velocity is 1, since velocity 0 is what the release of a note is sent with.
  ScrollBarDyn = MakeScrollBar(Panel1, "ScrollBarDyn", QRect(745, 62, 127, 17), 1, 127, 64);

  for (const KeyDesign& k : kKeys) {
    auto* key = new KeyButton(QString::fromLatin1(k.caption), k.tag, Panel1);
    key->setObjectName(QString::fromLatin1(k.name));
    key->setGeometry(k.left, k.upper ? 27 : 58, 41, 25);
    // Keys start outside the Tab order; StepKey hands the Tab stop on from key to key.
    key->setFocusPolicy(Qt::NoFocus);
    if (k.font != 0) key->setFont(PixelFont(QStringLiteral("Arial"), 12, k.font == 1));
    // The upper row's keys are the black ones: they stand above the white.
    if (k.upper) key->raise();
    connect(key, &KeyButton::MouseEnter, this, [this](KeyButton* b) { Guarded([&] { Button1MouseEnter(b); }); });
    connect(key, &KeyButton::MouseLeave, this, [this](KeyButton* b) { Guarded([&] { Button1MouseLeave(b); }); });
    connect(key, &KeyButton::KeyDown, this, [this](KeyButton* b) { Guarded([&] { KeyDownPlay(b); }); });
    connect(key, &KeyButton::KeyUp, this, [this](KeyButton* b) { Guarded([&] { KeyUpPlay(b); }); });
    connect(key, &KeyButton::StepRequested, this, &TForm1::StepKey);
    Keys.push_back(key);
  }
}

// Searches by object name, such as "Button1", because captions occur more than once. Null when no
// key has the name.
KeyButton* TForm1::Key(const char* name) const {
  for (KeyButton* k : Keys) {
    if (k->objectName() == QLatin1String(name)) return k;
  }
  return nullptr;
}

// At octave 5 the key with tag 36 gives 36 + 60 - 36 = 60. Over octaves 1 to 9 and tags 29 to 52
// the result runs from 5 to 124, within the MIDI range of 0 to 127.
int TForm1::NoteOf(const KeyButton* key) const { return key->Tag + 12 * ScrollOctave->value() - 36; }

void TForm1::SendNote(int offset, int note, int velocity) {
  // The qualified name reaches the free function, which the member of the same name hides. A combo
  // box with nothing chosen has index -1, which is sent as 0.
  quillon::SendNote(*fRouter, std::max(0, ComboBoxKBch->currentIndex()), offset, note, velocity);
}

void TForm1::SendProgramChange(int offset, int program) {
  quillon::SendProgramChange(*fRouter, BaseChannel(), offset, program);
}

void TForm1::Button1MouseEnter(KeyButton* key) { SendNote(0, NoteOf(key), ScrollBarDyn->value()); }

void TForm1::Button1MouseLeave(KeyButton* key) {
  if (CheckBox25->isChecked()) return;
  SendNote(0, NoteOf(key), 0);
}

void TForm1::KeyDownPlay(KeyButton* key) {
  const int note = NoteOf(key);
  // The note is remembered because the octave may change while the key is down. Tag 36 pressed at
  // octave 5 sounds 60; after a move to octave 6 NoteOf gives 72, yet KeyUpPlay still ends 60.
  fKeyNotes[key] = note;
  SendNote(0, note, ScrollBarDyn->value());
}

void TForm1::KeyUpPlay(KeyButton* key) {
  const auto it = fKeyNotes.find(key);
  if (it == fKeyNotes.end()) return;
  const int note = it->second;
  // The record goes even when permanent notes keep the note sounding, so a further release without
  // a new press sends nothing.
  fKeyNotes.erase(it);
  if (CheckBox25->isChecked()) return;
  SendNote(0, note, 0);
}

void TForm1::StepKey(KeyButton* from, int by) {
  const auto at = std::find(Keys.begin(), Keys.end(), from);
  if (at == Keys.end()) return;
  const long index = at - Keys.begin();
  const long last = static_cast<long>(Keys.size()) - 1;
  // INT_MIN and INT_MAX ask for the first and the last key. They are kept out of the sum, which
  // could overflow where long has 32 bits. Other steps stop at the ends: index 20 plus 12 gives
  // 23.
  const long to = by == INT_MIN ? 0 : by == INT_MAX ? last : std::clamp(index + by, 0L, last);
  KeyButton* next = Keys[static_cast<size_t>(to)];
  // At either end the step leads back to the same key; going on would leave that key with NoFocus.
  if (next == from) return;
  // The key with the focus is the one Tab comes back to.
  next->setFocusPolicy(Qt::TabFocus);
  next->setFocus(Qt::OtherFocusReason);
  from->setFocusPolicy(Qt::NoFocus);
}

void TForm1::CheckBox25Click() {
  if (CheckBox25->isChecked()) return;
  // All notes of the keys at the current octave off, from the lowest.
  for (int tag = 29; tag <= 52; ++tag) SendNote(0, tag + 12 * ScrollOctave->value() - 36, 0);
}

void TForm1::ScrollOctaveChange() {
  const int octave = ScrollOctave->value();
  // The same notes as NoteOf gives for tags 36 and 48, the two C keys above these labels.
  LabelCstart->setText(QString::number(12 * octave));
  LabeC2->setText(QString::number(12 * octave + 12));
  LabelCstart->adjustSize();
  LabeC2->adjustSize();
  NameKeys();
}

void TForm1::ComboBoxPrgmChangeChange() {
  Guarded([this] { SendProgramChange(0, std::max(0, ComboBoxPrgmChange->currentIndex())); });
}

void TForm1::BtnSenSysExRawClick() {
  // Nothing to send to: the text is not even read.
  if (!fRouter->AnyOutputTicked()) return;
  // Upper case, white space removed; a text that does not parse stops here.
  QString cleaned = EditSysExRaw->text().toUpper();
  cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
  const std::string text = cleaned.toStdString();
  TMemoryStream stream;
  HexToSysExStream(text, stream);
  const std::string shown = SpacedHex(text);
  fRouter->SendSysExToTicked(stream.Memory(), stream.Size(), [&](int i) {
    // Two hex digits make one byte: "f0 7e f7" has become "F07EF7", 6 characters and so 3 bytes.
    return std::vector<std::string>{"[#" + std::to_string(i) + "] (" + std::to_string(text.size() / 2) + " Bytes SysEx)",
                                    shown};
  });
}

}  // namespace quillon
