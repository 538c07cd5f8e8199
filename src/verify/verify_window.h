#pragma once

// The "Verify Table" window: one line per verified row (row number, name,
// number, value sent, answer, verdict, answer latency), filled while a run
// goes on; at the end its caption becomes the run's summary and the line
// under the list the summary with the latency figures. "Save as CSV..."
// writes the list.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "verify/verify_csv.h"
#include "ui/file_dialog.h"

namespace quillon {

class VerifyWindow : public QWidget {
  Q_OBJECT

 public:
  explicit VerifyWindow(QWidget* parent = nullptr);

  // How often rows added are shown (they are kept at once).
  static constexpr int kShowEveryMs = 100;

  // A new run: the list is emptied and the caption is "Verify Table".
  void Begin();
  // A row's result: kept at once, shown with the next batch.
  void Add(const VerifyRowResult& result);
  // The run ended (or was cancelled: the rows verified so far count).
  void Finish(bool cancelled);

  const std::vector<VerifyRowResult>& Results() const { return results_; }
  void SaveAsCsvClick();

  QTableWidget* List = nullptr;
  QPushButton* SaveAsCsv = nullptr;
  QLabel* Status = nullptr;
  FileDialog SaveDialog{FileDialog::Save, QStringLiteral("CSV|*.csv|TEXT|*.txt")};

 private:
  void ShowPending();

  std::vector<VerifyRowResult> results_;
  QTimer flush_;
};

}  // namespace quillon
