#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/command_line.h"
#include "ui/error_report.h"
#include "app/main_form.h"
#include "midi/midi_ports.h"
#include "monitor/monitor_form.h"
#include "tools/nrpn_calc_form.h"

int main(int argc, char** argv) {
  // The command line is read before the application object exists, so that
  // --help, --version and --list-ports need no display.
  quillon::CommandLine line;
  {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (auto rc = quillon::ParseCommandLine(args, line, out, err)) return *rc;
    if (line.listPorts) {
      quillon::PrintPortLists(out);
      quillon::FreeMidiPorts();
      return 0;
    }
  }

  // The window is laid out in device pixels, not scaled with the screen.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  quillon::QuillonApplication app(argc, argv);
  // Sorting compares texts in the user's locale.
  std::setlocale(LC_COLLATE, "");
  std::setlocale(LC_CTYPE, "");
  // The main window ends the program when it closes, even while the tool
  // windows are open.
  app.setQuitOnLastWindowClosed(false);

  auto form1 = std::make_unique<quillon::TForm1>(nullptr, line.table);
  auto form2 = std::make_unique<quillon::TForm2>([&form1](const QString& text) { form1->SetActiveRowNumberText(text); });
  form1->SetCalculator(form2.get());
  auto form3 = std::make_unique<quillon::TForm3>(form1->IncomingLines());
  form1->SetMonitor(form3.get());
  const int rc = app.exec();
  // The ticked ports close before any window goes, so that no received
  // data can reach a window that is gone. Then the windows go in the
  // reverse order of their creation, and the port objects, input first.
  form1->PrepareEnd();
  form3.reset();
  form1->SetCalculator(nullptr);
  form2.reset();
  form1.reset();
  quillon::FreeMidiPorts();
  return rc;
}
