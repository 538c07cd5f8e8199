/*
 * Translates the dialog's settings into a QFileDialog, runs it modally and copies the choice back
 * into the same fields, so a reused object proposes the last file and filter.
 */
#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace quillon {

namespace {
std::function<bool(FileDialog&)> gHook;
}

FileDialog::FileDialog(Kind k, QString filter) : kind(k), Filter(std::move(filter)) {}

void FileDialog::SetExecuteHook(std::function<bool(FileDialog&)> hook) { gHook = std::move(hook); }

QStringList FileDialog::QtNameFilters() const {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  // Steps by description and pattern pairs; a last part without a partner is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates patterns by blanks: "*.a;*.b" becomes "(*.a *.b)".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

bool FileDialog::Execute(QWidget* parent) {
  if (gHook) return gHook(*this);

  QFileDialog dlg(parent, Title);
  dlg.setAcceptMode(kind == Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(kind == Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = QtNameFilters();
  dlg.setNameFilters(filters);
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
  QString ext = DefaultExt;
  // "*.csv" becomes "csv".
  if (ext.startsWith(QLatin1String("*."))) ext = ext.mid(2);
  dlg.setDefaultSuffix(ext);
  if (!FileName.isEmpty()) dlg.selectFile(FileName);
  // Cancelling leaves FileName and FilterIndex as they were.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  FileName = dlg.selectedFiles().constFirst();
  const int chosen = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
  // Back to the 1-based index; a filter not found in the list keeps the old one.
  if (chosen >= 0) FilterIndex = chosen + 1;
  return true;
}

}  // namespace quillon
