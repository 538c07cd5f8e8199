// File > Import Device Map...: a table made of a device map (a CSV file
// that documents an instrument's controllers and NRPNs) replaces the table.
// The map is only read: the table has no file until it is saved, and Save
// proposes a file named after the device beside the map.
// File > Export Device Map...: the table written back in the map's schema,
// with the verdicts of the last verify run when the user wants them.

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "app/main_form.h"
#include "table/device_map.h"
#include "table/device_map_export.h"
#include "table/device_map_export_dialog.h"
#include "verify/verify_lines.h"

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
  fMapManufacturer = QString::fromStdString(map.manufacturer);
  fMapDevice = QString::fromStdString(map.device);
  StringGrid1->Model()->ReplaceGrid(std::move(map.grid));
  RebuildItems(&map.items);
  StringGrid1TopLeftChanged();
  setWindowTitle(QStringLiteral("Quillon [") + deviceName + QStringLiteral(" (imported)]"));
  StatusBar->showMessage(summary);
}

void TForm1::VerifyEnded(const std::vector<VerifyRowResult>& results) {
  fLastVerify = results;
  fLastVerifyDate = QDate::currentDate().toString(Qt::ISODate);
}

void TForm1::ExportDeviceMapClick() {
  CommitCellEditor();
  DeviceMapExportDialog ask(fMapManufacturer, fMapDevice, fLastVerify.empty() ? QString() : fLastVerifyDate, this);
  if (!ask.Execute()) return;
  DeviceMapExportOptions options;
  options.manufacturer = ask.Manufacturer->text().toStdString();
  options.device = ask.Device->text().toStdString();
  if (ask.WithVerdicts && ask.WithVerdicts->isChecked()) {
    options.verifiedOn = fLastVerifyDate.toStdString();
    for (const VerifyRowResult& r : fLastVerify) {
      const VerifyReportRow row = ReportRowOf(r, std::string());
      std::string verdict = ReportVerdictText(row.verdict);
      if (row.verdict == ReportVerdict::Failed && !r.answer.empty()) verdict += " (" + ShortAnswer(r.answer) + ")";
      options.verdicts[r.row] = verdict;
    }
  }
  ExportDialog1.Title = QStringLiteral("Export Device Map");
  ExportDialog1.FilterIndex = 1;
  ExportDialog1.DefaultExt = QStringLiteral("*.csv");
  const QString device = QString::fromStdString(options.manufacturer + " " + options.device).trimmed();
  ExportDialog1.FileName = QString::fromStdString(DeviceTableFileName(device.toStdString()));
  if (!ExportDialog1.Execute(this)) return;
  const DeviceMapExport exported = FormatDeviceMap(StringGrid1->Model()->Grid(), sg_items, options);
  SaveDeviceMap(ExportDialog1.FileName.toStdString(), exported.text);
  StatusBar->showMessage(QString::fromStdString(exported.Summary()));
}

}  // namespace quillon
