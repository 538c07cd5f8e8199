// The main window's side of the NRPN calculator, the header export, the
// replay of a MIDI-OX monitor log and the sending of a SysEx file.
// User-interface thread only.

#include <QAction>
#include <algorithm>
#include <chrono>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "midi/sysex_hex.h"
#include "monitor/monitor_form.h"
#include "monitor/syx_file.h"
#include "platform/tick_count.h"
#include "tools/header_export.h"
#include "tools/midiox_log.h"
#include "tools/nrpn_calc_form.h"
#include "ui/app_settings.h"
#include "ui/send_progress.h"

namespace quillon {

void TForm1::BtnNRPNcalcClick() {
  if (fCalculator == nullptr) return;
  fCalculator->show();
  fCalculator->raise();
  fCalculator->activateWindow();
}

void TForm1::SetActiveRowNumberText(const QString& text) {
  if (ActiveRow < 1 || ActiveRow >= StringGrid1->RowCount()) return;
  StringGrid1->Model()->SetCellText(col_param_nr, ActiveRow, text);
}

void TForm1::BtnSaveAsHClick() {
  CommitCellEditor();
  const int program = std::max(0, ComboBoxPrgmChange->currentIndex());
  SaveDialog2.Title = QStringLiteral("Save CC list as Arduino header file:");
  SaveDialog2.FilterIndex = 1;
  SaveDialog2.DefaultExt = QStringLiteral("*.h");
  SaveDialog2.FileName = QString::fromStdString(HeaderFileName(program));
  if (!SaveDialog2.Execute(this)) return;
  const std::string text = FormatHeaderExport(StringGrid1->Model()->Grid(), sg_items, Sending(),
                                              ComboBoxPrgmChange->currentText().toStdString());
  SaveHeaderExport(SaveDialog2.FileName.toStdString(), text);
}

void TForm1::BitBtn2Click() {
  OpenDialog1.Title = QStringLiteral("Open MIDI-Ox Text file:");
  OpenDialog1.FilterIndex = 2;
  OpenDialog1.DefaultExt = QStringLiteral("*.txt");
  if (!OpenDialog1.Execute(this)) return;
  const MidiOxLog log = ReadMidiOxLog(OpenDialog1.FileName.toStdString());
  // A file without a single event line: say so instead of doing nothing.
  if (log.events.empty() && log.error.empty()) {
    throw Error("No MIDI-OX events in " + OpenDialog1.FileName.toStdString());
  }

  // Cancel stops after the message being sent.
  SendProgress progress(this, QStringLiteral("Send MIDI-OX Text File"), QStringLiteral("Sending the MIDI-OX events..."),
                        static_cast<int>(log.events.size()));
  int sent = 0;
  for (const MidiOxEvent& e : log.events) {
    if (progress.wasCanceled()) break;
    // 1 ms after each output's send.
    fRouter->SendToTicked(e.status, e.data1, e.data2, "MIDI Data sent", 1);
    progress.setValue(++sent);
  }
  progress.reset();
  // What came before a line that could not be read has been sent; the
  // problem is shown now.
  if (!log.error.empty() && !progress.wasCanceled()) throw Error(log.error);
}

int TForm1::SysExFilePauseMs() {
  // A stored value outside 0 ms .. 1 minute is taken for a mistake.
  const std::optional<int> stored = AppSettings().ReadInt(QString::fromLatin1(kSysExFilePauseSetting));
  if (stored && *stored >= 0 && *stored <= 60000) return *stored;
  return kDefaultSysExFilePauseMs;
}

namespace {

// The send pane shows a long message's bytes in lines of this many, as the
// receive pane shows what arrives in blocks: a pane lays out a line of
// megabytes very slowly, many short lines fast.
constexpr size_t kSysExBytesPerLine = 2048;

// Keeps an action disabled for a scope.
class DisabledWhile {
 public:
  explicit DisabledWhile(QAction* action) : action_(action) {
    if (action_) action_->setEnabled(false);
  }
  ~DisabledWhile() {
    if (action_) action_->setEnabled(true);
  }
  DisabledWhile(const DisabledWhile&) = delete;
  DisabledWhile& operator=(const DisabledWhile&) = delete;

 private:
  QAction* action_;
};

}  // namespace

void TForm1::SendSysExFileClick() {
  FileDialog dialog(FileDialog::Open, QStringLiteral("SysEx|*.syx"));
  dialog.Title = QStringLiteral("Open SysEx File");
  dialog.DefaultExt = QStringLiteral("*.syx");
  if (!dialog.Execute(this)) return;
  // The whole file is checked before anything goes out: a file that is not
  // only whole messages is refused with the offset of what is wrong.
  const std::vector<SysExMessage> messages = ReadSysExFile(dialog.FileName.toStdString());
  const auto pause = static_cast<uint32_t>(SysExFilePauseMs());

  // Devices need a moment to digest a dump (writing it to their memory).
  // The pause between messages is given with the window alive, so Cancel
  // ends it too; a second file cannot be started meanwhile.
  const DisabledWhile busy(SendSysExFile1);
  SendProgress progress(this, QStringLiteral("Send SysEx File"), QStringLiteral("Sending the SysEx messages..."),
                        static_cast<int>(messages.size()));
  for (size_t m = 0; m < messages.size(); ++m) {
    if (m > 0) {
      const uint32_t start = platform::TickCount();
      while (!progress.wasCanceled() && platform::TicksSince(start, platform::TickCount()) < pause) {
        DelayWithMessages(1);
      }
    }
    if (progress.wasCanceled()) {
      fRouter->LogLines({"### Cancelled."});
      return;
    }
    const SysExMessage& message = messages[m];
    fRouter->SendSysExToTicked(message.data(), message.size(), [&message](int i) {
      std::vector<std::string> lines{"[#" + std::to_string(i) + "] (" + std::to_string(message.size()) + " Bytes SysEx)"};
      for (size_t at = 0; at < message.size(); at += kSysExBytesPerLine) {
        const size_t n = std::min(kSysExBytesPerLine, message.size() - at);
        lines.push_back(SysExBytesToHex(message.data() + at, n));
      }
      return lines;
    });
    progress.setValue(static_cast<int>(m + 1));
  }
  progress.reset();
}

}  // namespace quillon
