// The main window's side of the NRPN calculator, the header export and the
// replay of a MIDI-OX monitor log. User-interface thread only.

#include <QProgressDialog>
#include <chrono>
#include <thread>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "tools/header_export.h"
#include "tools/midiox_log.h"
#include "tools/nrpn_calc_form.h"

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
  const std::string text = FormatHeaderExport(StringGrid1->Model()->Grid(), sg_items, BaseChannel(),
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

  // A replay of more than about a second shows its progress; Cancel stops
  // after the message being sent, and nothing else can be clicked meanwhile.
  QProgressDialog progress(QStringLiteral("Sending the MIDI-OX events..."), QStringLiteral("Cancel"), 0,
                           static_cast<int>(log.events.size()), this);
  progress.setWindowTitle(QStringLiteral("Send MIDI-OX Text File"));
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(1000);
  TForm3* monitor = Monitor();
  int sent = 0;
  for (const MidiOxEvent& e : log.events) {
    if (progress.wasCanceled()) break;
    for (int i = lbxOutputDevices->count() - 1; i >= 0; --i) {
      if (!OutputTicked(i)) continue;
      const MMRESULT result = MidiOutput().Send(i, e.status, e.data1, e.data2);
      if (monitor) {
        if (result == midi::MMSYSERR_NOERROR) {
          monitor->LogSent(i, e.status, e.data1, e.data2, QStringLiteral("MIDI Data sent"));
        } else {
          monitor->LogNotSent(i, MidiOutput().LastSendError(i));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    progress.setValue(++sent);
  }
  progress.reset();
  // What came before a line that could not be read has been sent; the
  // problem is shown now.
  if (!log.error.empty() && !progress.wasCanceled()) throw Error(log.error);
}

}  // namespace quillon
