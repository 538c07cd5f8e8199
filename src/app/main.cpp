#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "cli/commands.h"
#include "app/program.h"
#include "midi/midi_ports.h"
#include "platform/console.h"
#include "ui/error_report.h"

int main(int argc, char** argv) {
  // The commands for scripts run without any Qt object: no display, no
  // settings.
  {
    std::vector<std::string> words(argv, argv + argc);
    if (auto rc = quillon::cli::RunCommand(words, std::cout, std::cerr)) return *rc;
  }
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

  // From here on it is the window program: a console made for it alone
  // (Windows, started from Explorer) goes.
  quillon::platform::ReleaseOwnConsole();

  // The window is laid out in device pixels, not scaled with the screen.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  quillon::QuillonApplication app(argc, argv);
  // Sorting compares texts in the user's locale.
  std::setlocale(LC_COLLATE, "");
  std::setlocale(LC_CTYPE, "");
  return quillon::RunProgram(line.table);
}
