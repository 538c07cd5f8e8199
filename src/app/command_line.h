#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

namespace quillon {

// What the command line asks of the program.
struct CommandLine {
  QString table;           // a table file to open instead of the last one
  bool listPorts = false;  // print the port lists and end
};

// Reads the arguments (the program's name first). Prints the usage for
// --help, "Quillon <version>" for --version (exit code 0), or the error and
// the usage to `err` for an unknown option or a second table (exit code 2),
// and then returns the exit code: the program ends without a window.
// Otherwise returns nothing and fills `line`. Qt's own window options
// (-platform, -style, ...) are accepted and left to the application object.
// Needs no application object and no display.
std::optional<int> ParseCommandLine(const QStringList& args, CommandLine& line, QTextStream& out,
                                    QTextStream& err);

// The output and input port lists as the window shows them, one port a
// line with its index; the ports are enumerated, none is opened.
void PrintPortLists(QTextStream& out);

}  // namespace quillon
