#pragma once

// Shared set-up of the widget tests: the places, drivers and windows of
// places.h, midi_drivers.h and program_windows.h, the recording of error
// messages and file dialogs, and the windows over a driver of the test's
// choice.

#include <QStringList>
#include <QtTest>
#include <initializer_list>

#include "midi/simulator/simulator_backend.h"
#include "support/midi_drivers.h"
#include "support/places.h"
#include "support/recording_backend.h"
#include "support/program_windows.h"
#include "ui/error_report.h"
#include "ui/file_dialog.h"

namespace quillon::testing {

// Every error message the program reports, in order, in place of the
// message box, from the recorder's making to its end (then the box is
// back). Listen() takes the reports back after a test put a sink of its
// own in place.
class ErrorRecorder : public QStringList {
 public:
  ErrorRecorder() { Listen(); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;
  ~ErrorRecorder() { SetErrorSink({}); }

  void Listen() {
    SetErrorSink([this](const QString& message) { append(message); });
  }
};

// Any error message the program reports fails the test that runs.
inline void FailOnErrors() {
  SetErrorSink([](const QString& message) { QFAIL(qPrintable(message)); });
}

// Answers the program's file dialogs from a script: each dialog shown is
// recorded in `shown` and takes the next of `answers` as its file name (an
// empty answer, or none left, cancels it). Both lists must outlive the hook.
inline void ScriptFileDialogs(QList<FileDialog>& shown, QStringList& answers) {
  FileDialog::SetExecuteHook([&shown, &answers](FileDialog& d) {
    shown << d;
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    if (answer.isEmpty()) return false;
    d.FileName = answer;
    return true;
  });
}

// The program's windows over a driver of the test's choice; Stop() ends
// the windows in the program's order and then the driver.
struct FormRig : Windows {
  SentLog sent;
  // The simulated device of StartOnLoopbackAndDevice.
  midi::SimulatedDeviceBackend* device = nullptr;

  FormRig() = default;
  // Windows still open (a test that did not stop) end before the log
  // their outputs write into.
  ~FormRig() {
    if (form) Stop();
  }

  // Three recording outputs as the only MIDI API, the windows, and the
  // given outputs ticked; the log starts empty and every output takes
  // every message.
  void Start(std::initializer_list<int> ticked = {0, 2}) {
    UseRecordingOutputs(sent);
    Open();
    for (int i : ticked) form->lbxOutputDevices->item(i)->setCheckState(Qt::Checked);
    sent.Take();
    sent.TakeEverything();
  }

  // The loopback as the only MIDI API and the windows; nothing ticked.
  void StartOnLoopback() {
    UseLoopbackOnly();
    Open();
  }

  // The loopback (port 0) and the simulated device (port 1) and the
  // windows; nothing ticked.
  void StartOnLoopbackAndDevice() {
    device = UseLoopbackAndDevice();
    Open();
  }

  void Stop() {
    Close();
    device = nullptr;
    EndDriver();
  }

  // The send pane's lines so far (the pane is emptied).
  QStringList TakeSendPane() {
    QStringList lines = monitor->Memo2->Text().split('\n');
    monitor->Memo2->clear();
    lines.removeAll(QString());
    return lines;
  }
};

}  // namespace quillon::testing
