#pragma once

// The program's windows as RunProgram makes them and ends them, for the
// widget tests and the window benchmarks. Free of Qt Test.

#include <memory>

#include "app/main_form.h"
#include "monitor/monitor_form.h"
#include "tools/nrpn_calc_form.h"

namespace quillon::testing {

// The main window, the calculator when asked for, and the monitor fed by
// the main window's incoming lines. They end in the program's order: the
// ticked ports close first (PrepareEnd), so that nothing received reaches
// a window that is gone, then the windows go in the reverse order of their
// making. The MIDI driver is left as it is.
struct Windows {
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> calculator;
  std::unique_ptr<TForm3> monitor;
  // Open() makes the calculator too, writing into the active row.
  bool withCalculator = false;

  Windows() = default;
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;
  ~Windows() { Close(); }

  void Open() {
    form = std::make_unique<TForm1>();
    if (withCalculator) {
      TForm1* main = form.get();
      calculator = std::make_unique<TForm2>([main](const QString& text) { main->SetActiveRowNumberText(text); });
      form->SetCalculator(calculator.get());
    }
    monitor = std::make_unique<TForm3>(form->IncomingLines());
    form->SetMonitor(monitor.get());
  }

  void Close() {
    if (form) form->PrepareEnd();
    monitor.reset();
    if (form) form->SetCalculator(nullptr);
    calculator.reset();
    form.reset();
  }
};

// Windows opened at once, for a test function of their own: they end with
// it, in the program's order.
struct OpenWindows : Windows {
  OpenWindows() { Open(); }
};

}  // namespace quillon::testing
