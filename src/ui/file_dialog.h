#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quillon {

// A file dialog described by its settings, set before each use: title,
// filter ("CSV|*.csv|TEXT|*.txt": pairs of description and pattern), the
// 1-based index of the filter shown first, the default extension ("*.csv")
// added to a name typed without one, and the file name proposed (and, after
// Execute, chosen).
class FileDialog {
 public:
  enum Kind { Open, Save };

  explicit FileDialog(Kind kind, QString filter = QString());

  Kind kind;
  QString Title;
  QString Filter;
  int FilterIndex = 1;
  QString DefaultExt;
  QString FileName;

  // Shows the dialog; true when the user chose a file (FileName holds it).
  bool Execute(QWidget* parent);

  // Qt's form of Filter: "CSV (*.csv);;TEXT (*.txt)".
  QStringList QtNameFilters() const;

  // Tests answer dialogs with this instead of showing them; an empty
  // function restores the real dialog.
  static void SetExecuteHook(std::function<bool(FileDialog&)> hook);
};

}  // namespace quillon
