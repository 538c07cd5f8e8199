#include "app/program.h"

#include <QApplication>
#include <memory>

#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "tools/nrpn_calc_form.h"

namespace quillon {

int RunProgram(const QString& startTable) {
  // The main window ends the program when it closes, even while the tool
  // windows are open.
  QApplication::setQuitOnLastWindowClosed(false);

  auto form1 = std::make_unique<TForm1>(nullptr, startTable);
  auto form2 = std::make_unique<TForm2>([&form1](const QString& text) { form1->SetActiveRowNumberText(text); });
  form1->SetCalculator(form2.get());
  auto form3 = std::make_unique<TForm3>(form1->IncomingLines());
  form1->SetMonitor(form3.get());
  const int rc = QApplication::exec();
  // The ticked ports close before any window goes, so that no received
  // data can reach a window that is gone. Then the windows go in the
  // reverse order of their creation, and the port objects, input first.
  form1->PrepareEnd();
  form3.reset();
  form1->SetCalculator(nullptr);
  form2.reset();
  form1.reset();
  FreeMidiPorts();
  return rc;
}

}  // namespace quillon
