/*
 * Turns messages into text lines for one pane and runs that pane's menu, filter and settings. A
 * new message is shown at once, or joins the waiting records while the pane is paused or older
 * ones still wait; the window later empties these through TakeWaitingLines(). Filter, timestamps
 * and decoding are applied when a record is rendered, not when it arrives, so a changed option
 * also affects what waits. Finished lines reach the view through Append(), which keeps the line
 * cap. Received SysEx bytes are collected separately for saving, whether or not the pane shows
 * them.
 */
#include "monitor/monitor_pane.h"

#include "ui/accessible_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <exception>

#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "ui/app_settings.h"
#include "ui/error_report.h"
#include "ui/file_dialog.h"

namespace quillon {

namespace {

#ifdef _WIN32
// Written after every line of a saved log, the last one included.
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QAction* AddEntry(QMenu* menu, const QString& text, const QKeySequence& keys = {}, bool checkable = false) {
  QAction* action = menu->addAction(text);
  action->setShortcut(keys);
  // The window's own shortcuts act on the pane with the focus; the menu
  // only shows the keys.
  action->setShortcutContext(Qt::WidgetShortcut);
  action->setCheckable(checkable);
  return action;
}

}  // namespace

// The menu has to exist before the settings are loaded, because loading ticks its entries and
// relies on their connected handlers to update the filter.
MonitorPane::MonitorPane(MonitorView* pane, QString settingsPrefix, bool receivePane, QObject* parent)
    : QObject(parent), pane_(pane), prefix_(std::move(settingsPrefix)), receive_(receivePane) {
  BuildMenu();
  LoadSettings();
  pane_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the position in its viewport's coordinates, so the viewport has to do
  // the mapping.
  connect(pane_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(pane_->viewport()->mapToGlobal(at)); });
}

void MonitorPane::BuildMenu() {
  menu_ = new QMenu(pane_);
  menu_->setObjectName(pane_->objectName() + QStringLiteral("Menu"));
  undoAction = AddEntry(menu_, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  redoAction = AddEntry(menu_, QStringLiteral("Redo"));
  // Ctrl+Y redoes too (the menu shows the first).
  redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  menu_->addSeparator();
  cutAction = AddEntry(menu_, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
  copyAction = AddEntry(menu_, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  pasteAction = AddEntry(menu_, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
  menu_->addSeparator();
  selectAllAction = AddEntry(menu_, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
  menu_->addSeparator();
  findAction = AddEntry(menu_, QStringLiteral("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F));
  findNextAction = AddEntry(menu_, QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3));
  menu_->addSeparator();
  clearAction = AddEntry(menu_, QStringLiteral("Clear"), QKeySequence(Qt::CTRL | Qt::Key_L));
  saveAsAction = AddEntry(menu_, QStringLiteral("Save As..."), QKeySequence(Qt::CTRL | Qt::Key_S));
  // Made for the receive pane only, which is why the connection further down tests the pointer
  // first.
  if (receive_) saveSysExAction = AddEntry(menu_, QStringLiteral("Save Received SysEx..."));
  menu_->addSeparator();
  pauseAction = AddEntry(menu_, QStringLiteral("Pause"), QKeySequence(Qt::CTRL | Qt::Key_P), true);
  timestampsAction = AddEntry(menu_, QStringLiteral("Show Timestamps"), QKeySequence(Qt::CTRL | Qt::Key_T), true);
  // Off until the user turns it on: the decoded lines are the pane's only
  // lines that no message writes.
  decodeAction = AddEntry(menu_, QStringLiteral("Decode RPN/NRPN"), {}, true);
  showMenu = menu_->addMenu(QStringLiteral("Show"));
  // showActions gets the order of kAllMessageKinds; LoadSettings() walks both with one index.
  for (MessageKind kind : kAllMessageKinds) {
    QAction* a = AddEntry(showMenu, FromUtf8(MessageKindName(kind)), {}, true);
    // Ticked before the handler is connected, so building the menu writes no settings. It agrees
    // with shown_, which starts with every kind on.
    a->setChecked(true);
    connect(a, &QAction::toggled, this, [this, kind](bool on) {
      shown_.Set(kind, on);
      SaveSettings();
    });
    showActions.push_back(a);
  }
  // Entries without a shortcut are reached by a letter.
  AddAccelerators(menu_);

  connect(undoAction, &QAction::triggered, pane_, &MonitorView::undo);
  connect(redoAction, &QAction::triggered, pane_, &MonitorView::redo);
  connect(cutAction, &QAction::triggered, pane_, &MonitorView::cut);
  connect(copyAction, &QAction::triggered, pane_, &MonitorView::copy);
  connect(pasteAction, &QAction::triggered, pane_, &MonitorView::paste);
  // The entries that edit are enabled as a text field's when the menu
  // opens; Copy and Select All stay enabled, as the window's shortcuts
  // trigger them.
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    undoAction->setEnabled(pane_->CanUndo());
    redoAction->setEnabled(pane_->CanRedo());
    cutAction->setEnabled(pane_->HasSelection());
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
  });
  connect(selectAllAction, &QAction::triggered, pane_, &MonitorView::selectAll);
  connect(findAction, &QAction::triggered, this, [this] { emit findRequested(this); });
  connect(findNextAction, &QAction::triggered, this, [this] { emit findNextRequested(this); });
  connect(clearAction, &QAction::triggered, this, &MonitorPane::Clear);
  connect(saveAsAction, &QAction::triggered, this, &MonitorPane::SaveAs);
  if (saveSysExAction) connect(saveSysExAction, &QAction::triggered, this, &MonitorPane::SaveReceivedSysEx);
  // The window listens to this signal to update its title and to start showing what waited; the
  // pane itself renders nothing here.
  connect(pauseAction, &QAction::toggled, this, &MonitorPane::pauseChanged);
  // Lines already in the pane stay as they are; the option counts for lines rendered from now on.
  connect(timestampsAction, &QAction::toggled, this, [this] { SaveSettings(); });
  connect(decodeAction, &QAction::toggled, this, [this] {
    // The decoder sees no messages while decoding is off, so a parameter half received before the
    // switch must not be completed by values that come after it.
    decoder_.Reset();
    SaveSettings();
  });
}

void MonitorPane::LoadSettings() {
  // Setting the entries writes nothing back until all are read.
  loading_ = true;
  AppSettings settings;
  // Pause is neither stored nor restored: the monitor always opens
  // receiving.
  if (auto v = settings.ReadInt(prefix_ + QStringLiteral("Timestamps"))) timestampsAction->setChecked(*v != 0);
  if (auto v = settings.ReadInt(prefix_ + QStringLiteral("DecodeParameters"))) decodeAction->setChecked(*v != 0);
  // A stored 47 is binary 101111: bit 4 is clear, so only System Exclusive gets unticked. shown_
  // is not set directly; each setChecked() that changes an entry updates it through the toggled
  // handler.
  if (auto v = settings.ReadInt(prefix_ + QStringLiteral("ShownKinds"))) {
    const MessageKindSet kinds = MessageKindSet::FromBits(static_cast<uint32_t>(*v));
    for (size_t i = 0; i < kAllMessageKinds.size(); ++i) showActions[i]->setChecked(kinds.Contains(kAllMessageKinds[i]));
  }
  loading_ = false;
}

void MonitorPane::SaveSettings() const {
  // Every save writes all three values. Without this guard, the first entry restored by
  // LoadSettings() would overwrite stored values that have not been read yet.
  if (loading_) return;
  AppSettings settings;
  settings.WriteInt(prefix_ + QStringLiteral("Timestamps"), timestampsAction->isChecked() ? 1 : 0);
  settings.WriteInt(prefix_ + QStringLiteral("DecodeParameters"), decodeAction->isChecked() ? 1 : 0);
  settings.WriteInt(prefix_ + QStringLiteral("ShownKinds"), static_cast<int>(shown_.Bits()));
}

// Lets a waiting record hold a 16-bit index instead of its own copy of the name. Each distinct
// name is stored once, and Clear() leaves the table alone.
uint16_t MonitorPane::NameIndex(std::string_view name) {
  const auto it = nameIndex_.find(std::string(name));
  if (it != nameIndex_.end()) return it->second;
  // Past the index's range the last name stands for the rest.
  if (names_.size() > 0xFFFE) return 0xFFFF;
  names_.emplace_back(name);
  const auto index = static_cast<uint16_t>(names_.size() - 1);
  nameIndex_.emplace(names_.back(), index);
  return index;
}

// Puts one stamp before every line from index `from` on, so all lines of a message show the same
// time. Earlier lines in the vector belong to other messages and stay untouched. When the message
// made no line, nothing is formatted.
void MonitorPane::Stamp(std::vector<std::string>& lines, size_t from, MonitorClock::time_point when,
                        TimestampFormatter& stamps) const {
  if (!timestampsAction->isChecked() || from >= lines.size()) return;
  const std::string stamp = stamps.Format(when);
  for (size_t i = from; i < lines.size(); ++i) lines[i].insert(0, stamp);
}

void MonitorPane::RenderShort(int port, uint8_t status, uint8_t d1, uint8_t d2, std::string_view name, bool received,
                              MonitorClock::time_point when, ParameterDecoder& decoder, TimestampFormatter& stamps,
                              std::vector<std::string>& lines) const {
  // Received Active Sensing never makes a line; a sent one does.
  if ((received && status == 0xFE) || !shown_.Shows(status)) return;
  // Marks where this message's lines begin, as the vector may already hold those of earlier
  // messages. The filter has run by now, so a hidden message never reaches the decoder: with
  // Controllers off, controller messages complete no parameter.
  const size_t from = lines.size();
  std::optional<DecodedParameter> completed;
  if (decodeAction->isChecked()) {
    ParameterStep step = decoder.Feed(port, status, d1, d2, when);
    // Parameters the decoder releases go above the message's own line, one that this message
    // completes goes below it. All of them get this message's time.
    for (const DecodedParameter& p : step.released) lines.push_back(FormatParameterLine(p));
    completed = step.completed;
  }
  // A received message is named from its bytes; a sent one carries the name its sender gave.
  lines.push_back(FormatMessageLine(port, status, d1, d2, received ? MessageName(status, d2) : name));
  if (completed) lines.push_back(FormatParameterLine(*completed));
  Stamp(lines, from, when, stamps);
}

// The decoder and the formatter are passed in, so that AllLines() can render the waiting records
// with its own and leave the pane's state alone.
void MonitorPane::Render(const PaneRecord& r, ParameterDecoder& decoder, TimestampFormatter& stamps,
                         std::vector<std::string>& lines) const {
  switch (r.kind) {
    case PaneRecord::Kind::kShort: {
      // An index outside the table gives an empty name. NameIndex() returns such an index, 0xFFFF,
      // for new names once 65,535 are stored, as the last valid index is then 65,534.
      const std::string_view name = r.name < names_.size() ? std::string_view(names_[r.name]) : std::string_view();
      RenderShort(r.port, r.status, r.data1, r.data2, name, r.received, r.when, decoder, stamps, lines);
      break;
    }
    case PaneRecord::Kind::kSysEx: {
      // The whole block is judged as System Exclusive, whatever its first byte is.
      if (!shown_.Shows(0xF0)) return;
      const size_t from = lines.size();
      std::vector<std::string> block = SysExLines(r.port, r.bytes.data(), r.bytes.size());
      for (std::string& l : block) lines.push_back(std::move(l));
      Stamp(lines, from, r.when, stamps);
      break;
    }
    // Text lines are the program's own and belong to no message kind, so the filter does not
    // apply.
    case PaneRecord::Kind::kText: {
      const size_t from = lines.size();
      lines.emplace_back(r.bytes.begin(), r.bytes.end());
      Stamp(lines, from, r.when, stamps);
      break;
    }
  }
}

// Testing HasWaiting() as well as paused() keeps the order after a resume: with 500 records still
// waiting, a new one becomes number 501 instead of appearing above them.
void MonitorPane::Add(PaneRecord&& record) {
  if (paused() || HasWaiting()) {
    waiting_.push_back(std::move(record));
    return;
  }
  std::vector<std::string> lines;
  Render(record, decoder_, stamps_, lines);
  Append(lines);
}

// Adds to `lines` without touching the view, so the caller can append a whole chunk in one update.
// Nothing is added when the message has to wait or is filtered out.
void MonitorPane::AddReceived(IncomingEntry&& entry, MonitorClock::time_point when, std::vector<std::string>& lines) {
  // Fed before anything else, since the bytes are moved out of the entry below. This way pausing
  // or hiding SysEx does not keep a message from being saved.
  if (entry.sysex) sysex_.Feed(entry.bytes.data(), entry.bytes.size());
  if (paused() || HasWaiting()) {
    PaneRecord r;
    r.kind = entry.sysex ? PaneRecord::Kind::kSysEx : PaneRecord::Kind::kShort;
    r.status = entry.status;
    r.data1 = entry.data1;
    r.data2 = entry.data2;
    r.received = true;
    r.port = entry.port;
    r.when = when;
    r.bytes = std::move(entry.bytes);
    waiting_.push_back(std::move(r));
    return;
  }
  // Short messages are rendered straight from the entry; a record is needed only for waiting or
  // for a SysEx block.
  if (!entry.sysex) {
    RenderShort(entry.port, entry.status, entry.data1, entry.data2, {}, true, when, decoder_, stamps_, lines);
    return;
  }
  PaneRecord r;
  r.kind = PaneRecord::Kind::kSysEx;
  r.port = entry.port;
  r.when = when;
  r.bytes = std::move(entry.bytes);
  Render(r, decoder_, stamps_, lines);
}

void MonitorPane::AddSent(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) {
  // Taken on entry, so a message that waits later shows when it was sent, not when the pane
  // resumed.
  const MonitorClock::time_point now = MonitorClock::now();
  if (paused() || HasWaiting()) {
    PaneRecord r;
    r.status = status;
    r.data1 = data1;
    r.data2 = data2;
    // The name is copied into the table here, so the caller's view need not outlive the call.
    r.name = NameIndex(name);
    r.port = port;
    r.when = now;
    waiting_.push_back(std::move(r));
    return;
  }
  std::vector<std::string> lines;
  RenderShort(port, status, data1, data2, name, false, now, decoder_, stamps_, lines);
  Append(lines);
}

void MonitorPane::AddTextLines(const std::vector<std::string>& lines) {
  const MonitorClock::time_point now = MonitorClock::now();
  if (paused() || HasWaiting()) {
    // Each line becomes a record of its own and counts singly towards the limit in
    // TakeWaitingLines(). They share one time, so they get equal stamps.
    for (const std::string& line : lines) {
      PaneRecord r;
      r.kind = PaneRecord::Kind::kText;
      r.when = now;
      r.bytes.assign(line.begin(), line.end());
      waiting_.push_back(std::move(r));
    }
    return;
  }
  if (!timestampsAction->isChecked()) {
    Append(lines);
    return;
  }
  // The caller's lines are const, so they are copied only when stamps have to be inserted.
  std::vector<std::string> stamped = lines;
  Stamp(stamped, 0, now, stamps_);
  Append(stamped);
}

// `max` counts records, not lines: a SysEx block can give many lines and a hidden message none.
// The result can therefore be above zero while `lines` stays empty. A paused pane gives up
// nothing.
size_t MonitorPane::TakeWaitingLines(size_t max, std::vector<std::string>& lines) {
  if (paused()) return 0;
  size_t taken = 0;
  while (taken < max && !waiting_.empty()) {
    Render(waiting_.front(), decoder_, stamps_, lines);
    // Removed only after rendering, which reads the record by reference.
    waiting_.pop_front();
    ++taken;
  }
  return taken;
}

void MonitorPane::Append(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  pane_->AppendLines(lines);
  // Past the cap the oldest lines go in a block, and the notice that counts
  // them heads the pane. A notice the user edited away is not there to
  // replace: the first line is then one of the lines.
  const size_t first =
      limit_.removedTotal() > 0 && !pane_->store().Empty() && pane_->store().Line(0) == limit_.NoticeLine() ? 1 : 0;
  // `held` leaves out the notice, and the limit of held - 1 means at least one real line always
  // stays. If 100 lines have to go and a notice is present, the first 101 lines are replaced by
  // the new notice.
  const size_t held = static_cast<size_t>(pane_->LineCount()) - first;
  const size_t remove = std::min(limit_.LinesToRemove(held), held - 1);
  if (remove == 0) return;
  // Counted before NoticeLine() is called again, so the new notice includes this block. The
  // comparison above had to come earlier, as it looks for the notice with the old count.
  limit_.Removed(remove);
  pane_->ReplaceOldest(first + remove, limit_.NoticeLine());
}

void MonitorPane::Append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(lines.size()));
  for (const QString& l : lines) list.push_back(l.toStdString());
  Append(list);
}

// Lines in the view come first, as they stand there, followed by the waiting records under the
// present filter and options. The records stay in place and are rendered again when the pane
// resumes.
std::vector<std::string> MonitorPane::AllLines() {
  std::vector<std::string> all;
  all.reserve(static_cast<size_t>(pane_->LineCount()));
  for (size_t i = 0; i < pane_->store().LineCount(); ++i) all.emplace_back(pane_->store().Line(i));
  if (!waiting_.empty()) {
    // What waits, as it will be shown, without changing the pane's state.
    ParameterDecoder decoder = decoder_;
    // A fresh formatter, so that formatting the later times does not disturb stamps_.
    TimestampFormatter stamps;
    for (const PaneRecord& r : waiting_) Render(r, decoder, stamps, all);
  }
  return all;
}

// Waiting messages and collected SysEx go as well, and the count of removed lines starts again.
// The pause itself stays on; the signal only makes the window refresh its waiting count at once.
void MonitorPane::Clear() {
  pane_->clear();
  waiting_.clear();
  decoder_.Reset();
  limit_.Reset();
  sysex_.Clear();
  emit pauseChanged();
}

void MonitorPane::SaveAs() {
  FileDialog dialog(FileDialog::Save, QStringLiteral("Text|*.txt"));
  dialog.Title = QStringLiteral("Save Monitor Log");
  dialog.DefaultExt = QStringLiteral("*.txt");
  if (!dialog.Execute(pane_->window())) return;
  std::string text;
  // Collected after the dialog has closed, so the file holds the pane's state at that moment.
  for (const std::string& line : AllLines()) {
    text.append(line);
    text.append(kLineEnd);
  }
  // Covers the conversion as well as the writing; either failure is reported and the pane keeps
  // its lines.
  try {
    platform::WriteFileAtomically(dialog.FileName.toStdString(), platform::Utf8ToAnsi(text));
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()), pane_->window());
  }
}

void MonitorPane::SaveReceivedSysEx() {
  // Checked before the dialog opens, so the user is not asked for a file name with nothing to
  // write.
  if (sysex_.messages().empty()) {
    ReportError(QStringLiteral("No SysEx message was received since the start or the last Clear."), pane_->window());
    return;
  }
  FileDialog dialog(FileDialog::Save, QStringLiteral("SysEx|*.syx"));
  dialog.Title = QStringLiteral("Save Received SysEx");
  dialog.DefaultExt = QStringLiteral("*.syx");
  if (!dialog.Execute(pane_->window())) return;
  try {
    WriteSysExFile(dialog.FileName.toStdString(), sysex_.messages());
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()), pane_->window());
    // Leaves before the notice below, which would otherwise follow a save that failed.
    return;
  }
  // Saved: a line in the pane (no message box) says when older messages
  // had been dropped to keep within the budget.
  const std::string notice = sysex_.DroppedNotice();
  // Goes through AddTextLines(), so on a paused pane the notice waits its turn like any other
  // line.
  if (!notice.empty()) AddTextLines({notice});
}

}  // namespace quillon
