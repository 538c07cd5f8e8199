#pragma once

// Shared set-up of the widget tests: temporary settings and working folder,
// and the main window with the monitor over three recording outputs.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <initializer_list>
#include <memory>

#include "app/main_form.h"
#include "midi/loopback/loopback_backend.h"
#include "midi/backends.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "support/recording_backend.h"
#include "ui/file_dialog.h"

namespace quillon::testing {

// Settings go to a temporary place, never the user's. The data folders
// where an installed program's table lies are that place too, so that an
// installed Quillon never lends the tests its table.
inline bool UseTemporarySettings(const QTemporaryDir& settings) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  qputenv("XDG_DATA_HOME", settings.path().toLocal8Bit());
  qputenv("XDG_DATA_DIRS", settings.path().toLocal8Bit());
  return settings.isValid();
}

// Temporary settings, and an empty temporary working folder (no table
// file to open at start).
inline bool UseTemporaryPlaces(const QTemporaryDir& settings, const QTemporaryDir& work) {
  return UseTemporarySettings(settings) && work.isValid() && QDir::setCurrent(work.path());
}

// The loopback as the only MIDI API.
inline void UseLoopbackOnly() {
  FreeMidiPorts();
  std::vector<std::unique_ptr<midi::Backend>> backends;
  backends.push_back(midi::MakeLoopbackBackend());
  midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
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

struct FormRig {
  SentLog sent;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm3> monitor;

  // The recording outputs as the only MIDI API, the two windows, and the
  // given outputs ticked.
  void Start(std::initializer_list<int> ticked = {0, 2}) {
    FreeMidiPorts();
    std::vector<std::unique_ptr<midi::Backend>> backends;
    backends.push_back(std::make_unique<RecordingBackend>(sent));
    midi::SetDriver(std::make_unique<midi::Driver>(std::move(backends)));
    form = std::make_unique<TForm1>();
    monitor = std::make_unique<TForm3>(form->IncomingLines());
    form->SetMonitor(monitor.get());
    for (int i : ticked) form->lbxOutputDevices->item(i)->setCheckState(Qt::Checked);
    sent.Take();
    sent.TakeEverything();
  }

  void Stop() {
    form->PrepareEnd();
    monitor.reset();
    form.reset();
    FreeMidiPorts();
    midi::SetDriver(nullptr);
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
