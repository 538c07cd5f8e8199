/*
 * Builds the dialog in code and turns its buttons and closing into signals. Clicks change no state
 * here: whoever receives StartRequested or StopRequested calls SetRunning, which switches the
 * controls over.
 */
#include "verify/sweep_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillon {

SweepDialog::SweepDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SweepDialog"));
  setWindowTitle(QStringLiteral("Sweep Value"));
  setModal(false);
  Row = new QLabel(this);
  Row->setObjectName(QStringLiteral("SweepRow"));
  Rate = new QSpinBox(this);
  Rate->setObjectName(QStringLiteral("SweepRate"));
  Rate->setRange(1, 1000);
  Rate->setValue(kDefaultStepsPerSecond);
  Rate->setAccessibleName(QStringLiteral("Steps per second"));
  Start = new QPushButton(QStringLiteral("Start"), this);
  Start->setObjectName(QStringLiteral("SweepStart"));
  Start->setDefault(true);
  Stop = new QPushButton(QStringLiteral("Stop"), this);
  Stop->setObjectName(QStringLiteral("SweepStop"));
  Stop->setEnabled(false);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Steps per second:"), Rate);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Start);
  buttons->addWidget(Stop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Row);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(Start, &QPushButton::clicked, this, [this] { emit StartRequested(Rate->value()); });
  connect(Stop, &QPushButton::clicked, this, [this] { emit StopRequested(); });
}

void SweepDialog::SetRunning(bool running) {
  Start->setEnabled(!running);
  Rate->setEnabled(!running);
  Stop->setEnabled(running);
  if (running) {
    // Start, which may hold the focus, has just been disabled, so Stop takes it and the keyboard
    // can end the sweep. The focus also makes Stop the default button, which the other branch
    // undoes.
    Stop->setFocus();
  } else {
    Start->setDefault(true);
  }
}

// The signal goes out even when nothing is running, so its receiver must accept a stop while idle.
void SweepDialog::reject() {
  emit StopRequested();
  QDialog::reject();
}

}  // namespace quillon
