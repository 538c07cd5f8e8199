#pragma once

// The small dialog that File > Export Device Map... asks first: the
// manufacturer and the device the map is of, and, when a verify run of the
// table has ended, whether its verdicts go into the map's notes.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>

namespace quillon {

class DeviceMapExportDialog : public QDialog {
  Q_OBJECT

 public:
  // `verifiedOn`: the date of the verify run whose verdicts may go along
  // ("2026-12-15"); empty when there is none (the check box is not shown).
  DeviceMapExportDialog(const QString& manufacturer, const QString& device, const QString& verifiedOn,
                        QWidget* parent = nullptr);

  QLineEdit* Manufacturer = nullptr;
  QLineEdit* Device = nullptr;
  QCheckBox* WithVerdicts = nullptr;  // null without a verify run

  // Tests answer the dialog instead of the user: the hook fills the fields
  // and says whether OK was pressed. An empty hook shows the dialog.
  static void SetExecuteHook(std::function<bool(DeviceMapExportDialog&)> hook);
  bool Execute();
};

}  // namespace quillon
