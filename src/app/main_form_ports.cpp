// The main window's port lists (ticking opens and closes ports, Refresh
// enumerates again) and the hand-over of received data from the driver's
// thread to the monitor.

#include <QListWidget>
#include <mutex>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/incoming_log.h"
#include "monitor/monitor_form.h"

namespace quillon {

// ---- Port selection ----

void TForm1::SetupDevices() {
  // The first use of each port object enumerates; later calls enumerate
  // again.
  if (fPortsEnumerated) {
    MidiInput().Create();
    MidiOutput().Create();
  } else {
    MidiInput();
    MidiOutput();
    fPortsEnumerated = true;
  }
  fFillingPortLists = true;
  for (auto [list, names] : {std::pair{lbxInputDevices, MidiInput().Devices()},
                             std::pair{lbxOutputDevices, MidiOutput().Devices()}}) {
    list->clear();
    for (const std::string& name : names) {
      auto* item = new QListWidgetItem(QString::fromStdString(name), list);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      item->setData(Qt::UserRole, false);  // the tick last acted on
    }
    list->setCurrentRow(-1);
    list->clearSelection();
  }
  fFillingPortLists = false;
  MidiInput().OnMidiData = [this](int i, uint8_t s, uint8_t d1, uint8_t d2) { DoMidiInData(i, s, d1, d2); };
  MidiInput().OnSysExData = [this](int i, TMemoryStream& stream) { DoSysExData(i, stream); };
}

void TForm1::CloseCheckedPorts() {
  for (int i = lbxInputDevices->count() - 1; i >= 0; --i) {
    if (lbxInputDevices->item(i)->checkState() == Qt::Checked) MidiInput().Close(i);
  }
  for (int i = lbxOutputDevices->count() - 1; i >= 0; --i) {
    if (lbxOutputDevices->item(i)->checkState() == Qt::Checked) MidiOutput().Close(i);
  }
}

void TForm1::OnPortItemChanged(QListWidget* list, QListWidgetItem* item) {
  if (fFillingPortLists) return;
  // itemChanged also reports other changes: act on a changed tick only.
  const bool ticked = item->checkState() == Qt::Checked;
  if (item->data(Qt::UserRole).toBool() == ticked) return;
  item->setData(Qt::UserRole, ticked);
  list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  if (list == lbxInputDevices) {
    lbxInputDevicesClickCheck(list->row(item));
  } else {
    lbxOutputDevicesClickCheck(list->row(item));
  }
}

void TForm1::lbxInputDevicesClickCheck(int item) {
  if (lbxInputDevices->item(item)->checkState() == Qt::Checked) {
    MidiInput().Open(item);
    ReportOpenFailure(MidiInput(), "input", item);
  } else {
    MidiInput().Close(item);
  }
}

void TForm1::lbxOutputDevicesClickCheck(int item) {
  if (lbxOutputDevices->item(item)->checkState() == Qt::Checked) {
    MidiOutput().Open(item);
    ReportOpenFailure(MidiOutput(), "output", item);
  } else {
    MidiOutput().Close(item);
  }
}

void TForm1::ReportOpenFailure(const TMidiDevices& ports, const char* direction, int item) {
  // Driver errors raise no box; a port that did not open says why in the
  // send pane, with the driver's own words where it has them.
  const std::string why = ports.OpenError(item);
  TForm3* monitor = Monitor();
  if (why.empty() || monitor == nullptr) return;
  monitor->LogNote("Could not open the MIDI " + std::string(direction) + " [#" + std::to_string(item) + "] " +
                   ports.Name(item) + ": " + why);
}

void TForm1::MidiDeviceRefreshClick() {
  CloseCheckedPorts();
  SetupDevices();
}

bool TForm1::OutputTicked(int index) const {
  const QListWidgetItem* item = lbxOutputDevices->item(index);
  return item != nullptr && item->checkState() == Qt::Checked;
}

// ---- Received data (driver's thread) ----

void TForm1::HandOver(IncomingEntry&& entry) {
  // Called with fCriticalSection held: messages keep their arrival order.
  // Their lines are formed by the monitor when it shows them.
  if (fBenchListening.load(std::memory_order_acquire)) {
    // Verify or Learn waits for it too: a copy, woken once per drain.
    IncomingEntry copy = entry;
    if (fBenchIncoming.Push(std::move(copy))) {
      QMetaObject::invokeMethod(this, [this] { BenchIncomingReady(); }, Qt::QueuedConnection);
    }
  }
  if (fIncoming.Push(std::move(entry))) {
    if (TForm3* monitor = fMonitor.load()) monitor->WakeFromAnyThread();
  }
}

void TForm1::DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2) {
  if (aStatus == 0xFE) return;
  std::lock_guard lock(*fCriticalSection);
  HandOver(ShortEntry(aDeviceIndex, aStatus, aData1, aData2));
}

void TForm1::DoSysExData(int aDeviceIndex, TMemoryStream& aStream) {
  std::lock_guard lock(*fCriticalSection);
  HandOver(SysExEntry(aDeviceIndex, aStream));
}

}  // namespace quillon
