/*
 * Shows a run's results in a table that grows in batches, and saves them as CSV. Add stores each
 * result in results_ and starts a timer; when it fires, ShowPending appends lines for the results
 * not yet in the table. Table line i therefore belongs to results_[i], and the table's row count
 * marks how far the display has come. Begin empties both for a new run; Finish shows the rest at
 * once and writes the summaries.
 */
#include "verify/verify_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "platform/errors.h"
#include "verify/bench_core.h"
#include "verify/verify_lines.h"
#include "ui/error_report.h"

namespace quillon {

// Qt::Window keeps this a window of its own even with a parent. The child widgets belong to it and
// are deleted with it.
VerifyWindow::VerifyWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("VerifyWindow"));
  setWindowTitle(QStringLiteral("Verify Table"));
  resize(640, 420);
  List = new QTableWidget(0, 7, this);
  List->setObjectName(QStringLiteral("VerifyList"));
  List->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Name"), QStringLiteral("Number"),
                                   QStringLiteral("Value sent"), QStringLiteral("Answer"), QStringLiteral("Verdict"),
                                   QStringLiteral("Latency")});
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->verticalHeader()->hide();
  List->horizontalHeader()->setStretchLastSection(true);
  List->setAccessibleName(QStringLiteral("Verified rows"));
  SaveAsCsv = new QPushButton(QStringLiteral("Save as CSV..."), this);
  SaveAsCsv->setObjectName(QStringLiteral("SaveAsCsv"));
  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("VerifyStatus"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Status, 1);
  buttons->addWidget(SaveAsCsv);
  // Rows come faster than a list can be laid out and painted: they are
  // shown in batches, a few times a second.
  flush_.setSingleShot(true);
  flush_.setInterval(kShowEveryMs);
  connect(&flush_, &QTimer::timeout, this, &VerifyWindow::ShowPending);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(List, 1);
  layout->addLayout(buttons);
  connect(SaveAsCsv, &QPushButton::clicked, this, [this] {
    // Exceptions must not leave a Qt slot, so an Error from saving becomes a message here; a
    // direct caller of SaveAsCsvClick gets the exception itself.
    try {
      SaveAsCsvClick();
    } catch (const Error& e) {
      ReportError(QString::fromUtf8(e.what()), this);
    }
  });
}

void VerifyWindow::Begin() {
  // Ends a wait left from the run before, so that the first Add starts a full one.
  flush_.stop();
  results_.clear();
  // Must go together with results_: leftover lines would count as shown and hide as many new
  // results.
  List->setRowCount(0);
  setWindowTitle(QStringLiteral("Verify Table"));
  Status->setText(QStringLiteral("Verifying..."));
}

void VerifyWindow::Add(const VerifyRowResult& r) {
  results_.push_back(r);
  // Starting a running timer again would restart its wait: with a row every 20 ms it would not
  // fire until the rows paused.
  if (!flush_.isActive()) flush_.start();
}

void VerifyWindow::ShowPending() {
  const int first = List->rowCount();
  const int count = static_cast<int>(results_.size());
  if (first >= count) return;
  // Painting is held back until the whole batch is in.
  List->setUpdatesEnabled(false);
  List->setRowCount(count);
  for (int line = first; line < count; ++line) {
    const VerifyRowResult& r = results_[static_cast<size_t>(line)];
    const std::string_view verdict = VerdictText(r.verdict);
    // A latency of 1440 us reads "1.4 ms"; a row without one leaves the last cell empty.
    const QString cells[7] = {
        QString::number(r.row),
        QString::fromStdString(r.name),
        QString::fromStdString(r.number),
        QString::number(r.valueSent),
        QString::fromStdString(r.answer),
        QString::fromLatin1(verdict.data(), static_cast<qsizetype>(verdict.size())),
        r.latencyUs ? QStringLiteral("%1 ms").arg(static_cast<double>(*r.latencyUs) / 1000.0, 0, 'f', 1) : QString()};
    for (int c = 0; c < 7; ++c) List->setItem(line, c, new QTableWidgetItem(cells[c]));
    // Column 5 is the verdict; its item exists by now, as the loop above has set it. Fail is red,
    // any other verdict but Pass brown.
    if (r.verdict != Verdict::Pass) {
      List->item(line, 5)->setForeground(r.verdict == Verdict::Fail ? QColor(192, 0, 0) : QColor(128, 96, 0));
    }
  }
  List->setUpdatesEnabled(true);
  List->scrollToBottom();
}

void VerifyWindow::Finish(bool cancelled) {
  // The last batch is shown here rather than up to 100 ms later, so the list is complete when the
  // summaries appear.
  flush_.stop();
  ShowPending();
  setWindowTitle(QString::fromStdString(VerifySummaryText(results_)));
  // The summary line a command prints, under the list.
  VerifyReport report;
  for (const VerifyRowResult& r : results_) report.rows.push_back(ReportRowOf(r, std::string()));
  Status->setText((cancelled ? QStringLiteral("Cancelled. ") : QString()) +
                  QString::fromStdString(VerifySummaryLine(report)));
}

void VerifyWindow::SaveAsCsvClick() {
  SaveDialog.Title = QStringLiteral("Save the verify list:");
  SaveDialog.FilterIndex = 1;
  SaveDialog.DefaultExt = QStringLiteral("*.csv");
  // Proposed only while no name is set, so an earlier choice is kept.
  if (SaveDialog.FileName.isEmpty()) SaveDialog.FileName = QStringLiteral("verify.csv");
  if (!SaveDialog.Execute(this)) return;
  // Writes results_ rather than the table, so results still waiting for their batch are saved too.
  SaveVerifyCsv(results_, SaveDialog.FileName.toStdString());
}

}  // namespace quillon
