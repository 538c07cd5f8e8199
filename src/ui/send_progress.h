#pragma once

#include <QProgressDialog>
#include <QString>

namespace quillon {

// The progress of a send that may take a while (a whole table, a replayed
// log, a SysEx file): it shows only once the send has taken more than a
// second, its Cancel asks the sender to stop after the message on its way,
// and nothing else can be clicked meanwhile.
class SendProgress : public QProgressDialog {
 public:
  SendProgress(QWidget* parent, const QString& title, const QString& label, int steps)
      : QProgressDialog(label, QStringLiteral("Cancel"), 0, steps, parent) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(1000);
  }
};

}  // namespace quillon
