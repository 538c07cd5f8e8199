/*
 * Builds a small form and runs it modally, or passes it to a test's hook. A caller constructs the
 * dialog, calls Execute and, when that returns true, reads the answers from the public widget
 * pointers. The widgets are children of the dialog, so those pointers are good only while it
 * lives.
 */
#include "table/device_map_export_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <functional>

namespace quillon {

namespace {
// One hook serves every dialog of the process and stays set until it is replaced, so a test has to
// set an empty one when it is done.
std::function<bool(DeviceMapExportDialog&)>& Hook() {
  static std::function<bool(DeviceMapExportDialog&)> hook;
  return hook;
}
}  // namespace

DeviceMapExportDialog::DeviceMapExportDialog(const QString& manufacturer, const QString& device,
                                             const QString& verifiedOn, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DeviceMapExportDialog"));
  setWindowTitle(QStringLiteral("Export Device Map"));
  Manufacturer = new QLineEdit(manufacturer, this);
  Manufacturer->setObjectName(QStringLiteral("Manufacturer"));
  Device = new QLineEdit(device, this);
  Device->setObjectName(QStringLiteral("Device"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Manufacturer:"), Manufacturer);
  form->addRow(QStringLiteral("&Device:"), Device);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  // Without a date the pointer stays null, so callers have to test it before asking for the check
  // state.
  if (!verifiedOn.isEmpty()) {
    WithVerdicts = new QCheckBox(QStringLiteral("&Include the verdicts of the verify run of %1").arg(verifiedOn), this);
    WithVerdicts->setObjectName(QStringLiteral("WithVerdicts"));
    WithVerdicts->setChecked(true);
    layout->addWidget(WithVerdicts);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void DeviceMapExportDialog::SetExecuteHook(std::function<bool(DeviceMapExportDialog&)> hook) {
  Hook() = std::move(hook);
}

bool DeviceMapExportDialog::Execute() {
  if (Hook()) return Hook()(*this);
  return exec() == QDialog::Accepted;
}

}  // namespace quillon
