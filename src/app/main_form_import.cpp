// File > Import Device Map...: a table made of a device map (a CSV file
// that documents an instrument's controllers and NRPNs) replaces the table.
// The map is only read: the table has no file until it is saved, and Save
// proposes a file named after the device beside the map.

#include <QDir>
#include <QFileInfo>

#include "app/main_form.h"
#include "table/device_map.h"

namespace quillon {

namespace {

// Where Save proposes to keep the table of a device map: a file named after
// the device in the map's folder, never the map itself.
QString ProposedTableFile(const QFileInfo& map, const QString& deviceName) {
  auto inMapFolder = [&map](const QString& name) {
    return map.dir().filePath(QString::fromStdString(DeviceTableFileName(name.toStdString())));
  };
  const QString proposal = inMapFolder(deviceName);
  if (QFileInfo(proposal) != map) return proposal;
  return inMapFolder(deviceName + QStringLiteral(" table"));
}

}  // namespace

void TForm1::ImportDeviceMapClick() {
  ImportDialog1.Title = QStringLiteral("Import Device Map");
  ImportDialog1.FilterIndex = 1;
  ImportDialog1.DefaultExt = QStringLiteral("*.csv");
  if (!ImportDialog1.Execute(this)) return;

  // The whole map is read first: a file that is refused changes nothing.
  const QString path = ImportDialog1.FileName;
  DeviceMapImport map;
  try {
    map = ReadDeviceMap(path.toStdString());
  } catch (const Error& e) {
    ReportError(QString::fromUtf8(e.what()), this);
    return;
  }
  const QFileInfo source(path);
  QString deviceName = QString::fromStdString(map.DeviceName());
  if (deviceName.isEmpty()) deviceName = source.completeBaseName();
  const QString summary = QString::fromStdString(map.Summary());

  // CurrentTableFile stays: it names the last table on disk, which the next
  // start reopens; the imported table has no file until it is saved.
  fTableProposal = ProposedTableFile(source, deviceName);
  StringGrid1->Model()->ReplaceGrid(std::move(map.grid));
  RebuildItems(&map.items);
  StringGrid1TopLeftChanged();
  setWindowTitle(QStringLiteral("Quillon [") + deviceName + QStringLiteral(" (imported)]"));
  StatusBar->showMessage(summary);
}

}  // namespace quillon
