#pragma once

// The modeless "Sweep Value" dialog: steps per second (1 to 1,000), Start
// (the default button) and Stop. It only asks; the main window sweeps.
// Escape or closing the dialog stops a sweep as Stop does.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace quillon {

class SweepDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDefaultStepsPerSecond = 20;
  explicit SweepDialog(QWidget* parent = nullptr);

  // Shows whether a sweep runs: Start and the rate are usable only when not.
  void SetRunning(bool running);
  int StepsPerSecond() const { return Rate->value(); }

  QSpinBox* Rate = nullptr;
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QLabel* Row = nullptr;  // which row sweeps

 signals:
  void StartRequested(int stepsPerSecond);
  void StopRequested();

 public slots:
  void reject() override;
};

}  // namespace quillon
