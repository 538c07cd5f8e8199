// The main window's port lists: ticking opens and closes ports (through
// the router), Refresh enumerates again.

#include <QListWidget>

#include "app/main_form.h"

namespace quillon {

namespace {

// Screen readers hear the tick with the port's name: Qt's bridge to them
// carries "checked" but not "checkable", without which the state of an
// item not ticked goes unsaid.
QString TickDescription(bool ticked) { return ticked ? QStringLiteral("ticked") : QStringLiteral("not ticked"); }

}  // namespace

// ---- Port selection ----

void TForm1::SetupDevices() {
  // The router enumerates (the first time the port objects' own first
  // enumeration) and attaches the input handlers; the lists show its ports.
  fRouter->Enumerate();
  fFillingPortLists = true;
  for (auto [list, names] : {std::pair{lbxInputDevices, fRouter->InputNames()},
                             std::pair{lbxOutputDevices, fRouter->OutputNames()}}) {
    list->clear();
    for (const std::string& name : names) {
      auto* item = new QListWidgetItem(QString::fromStdString(name), list);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      item->setData(Qt::UserRole, false);  // the tick last acted on
      item->setData(Qt::AccessibleDescriptionRole, TickDescription(false));
    }
    list->setCurrentRow(-1);
    list->clearSelection();
  }
  fFillingPortLists = false;
}

void TForm1::CloseCheckedPorts() { fRouter->CloseTicked(); }

void TForm1::OnPortItemChanged(QListWidget* list, QListWidgetItem* item) {
  if (fFillingPortLists) return;
  // itemChanged also reports other changes: act on a changed tick only.
  const bool ticked = item->checkState() == Qt::Checked;
  if (item->data(Qt::UserRole).toBool() == ticked) return;
  item->setData(Qt::UserRole, ticked);
  item->setData(Qt::AccessibleDescriptionRole, TickDescription(ticked));
  list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  if (list == lbxInputDevices) {
    lbxInputDevicesClickCheck(list->row(item));
  } else {
    lbxOutputDevicesClickCheck(list->row(item));
  }
}

// A port that does not open says why in the send log (the router's note);
// driver errors raise no box.
void TForm1::lbxInputDevicesClickCheck(int item) {
  fRouter->SetInputTicked(item, lbxInputDevices->item(item)->checkState() == Qt::Checked);
}

void TForm1::lbxOutputDevicesClickCheck(int item) {
  fRouter->SetOutputTicked(item, lbxOutputDevices->item(item)->checkState() == Qt::Checked);
}

void TForm1::MidiDeviceRefreshClick() { SetupDevices(); }

bool TForm1::OutputTicked(int index) const { return fRouter->Ticked(index); }

}  // namespace quillon
