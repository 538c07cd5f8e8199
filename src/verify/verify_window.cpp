#include "verify/verify_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "platform/errors.h"
#include "verify/bench_core.h"
#include "ui/error_report.h"

namespace quillon {

VerifyWindow::VerifyWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("VerifyWindow"));
  setWindowTitle(QStringLiteral("Verify Table"));
  resize(640, 420);
  List = new QTableWidget(0, 6, this);
  List->setObjectName(QStringLiteral("VerifyList"));
  List->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Name"), QStringLiteral("Number"),
                                   QStringLiteral("Value sent"), QStringLiteral("Answer"), QStringLiteral("Verdict")});
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->verticalHeader()->hide();
  List->horizontalHeader()->setStretchLastSection(true);
  SaveAsCsv = new QPushButton(QStringLiteral("Save as CSV..."), this);
  SaveAsCsv->setObjectName(QStringLiteral("SaveAsCsv"));
  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("VerifyStatus"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Status, 1);
  buttons->addWidget(SaveAsCsv);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(List, 1);
  layout->addLayout(buttons);
  connect(SaveAsCsv, &QPushButton::clicked, this, [this] {
    try {
      SaveAsCsvClick();
    } catch (const Error& e) {
      ReportError(QString::fromUtf8(e.what()), this);
    }
  });
}

void VerifyWindow::Begin() {
  results_.clear();
  List->setRowCount(0);
  setWindowTitle(QStringLiteral("Verify Table"));
  Status->setText(QStringLiteral("Verifying..."));
}

void VerifyWindow::Add(const VerifyRowResult& r) {
  results_.push_back(r);
  const int line = List->rowCount();
  List->insertRow(line);
  const QString cells[6] = {QString::number(r.row),
                            QString::fromStdString(r.name),
                            QString::fromStdString(r.number),
                            QString::number(r.valueSent),
                            QString::fromStdString(r.answer),
                            QString::fromLatin1(VerdictText(r.verdict).data(),
                                                static_cast<qsizetype>(VerdictText(r.verdict).size()))};
  for (int c = 0; c < 6; ++c) List->setItem(line, c, new QTableWidgetItem(cells[c]));
  if (r.verdict != Verdict::Pass) {
    List->item(line, 5)->setForeground(r.verdict == Verdict::Fail ? QColor(192, 0, 0) : QColor(128, 96, 0));
  }
  List->scrollToBottom();
}

void VerifyWindow::Finish(bool cancelled) {
  setWindowTitle(QString::fromStdString(VerifySummaryText(results_)));
  Status->setText(cancelled ? QStringLiteral("Cancelled.") : QStringLiteral("Done."));
}

void VerifyWindow::SaveAsCsvClick() {
  SaveDialog.Title = QStringLiteral("Save the verify list:");
  SaveDialog.FilterIndex = 1;
  SaveDialog.DefaultExt = QStringLiteral("*.csv");
  if (SaveDialog.FileName.isEmpty()) SaveDialog.FileName = QStringLiteral("verify.csv");
  if (!SaveDialog.Execute(this)) return;
  SaveVerifyCsv(results_, SaveDialog.FileName.toStdString());
}

}  // namespace quillon
