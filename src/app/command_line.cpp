/*
 * Turns the argument list into either an exit code or a filled CommandLine, and prints the port
 * lists on request. ParseCommandLine registers the options, parses, and then deals with errors,
 * help, version and surplus tables in that order; it writes to its result only after all of these
 * have passed. Usage builds its text from the same parser, for help and for errors alike, so the
 * options must be registered before it is called.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QTextStream>

#include "cli/commands.h"
#include "midi/midi_ports.h"

namespace quillon {

namespace {

// Qt's window options that the application object takes out of the
// arguments itself: value options first, then flags.
constexpr const char* kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "qwindowicon", "qwindowtitle", "display",
                                          "geometry", "style", "stylesheet", "session", "title"};
// These take no value; listed among the value options, one of them would swallow the argument
// after it, such as the table.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString Usage(QCommandLineParser& parser) {
  // The parser names the program by the application object's first
  // argument, which may not exist yet: the usage says "quillon".
  QString text = parser.helpText();
  // Drops the parser's own first line and puts the two usage lines in its place; the newline that
  // ended it is kept. Without a newline nothing of the parser's text remains.
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  return QStringLiteral("Usage: quillon [options] [table]\n       quillon COMMAND [options]") +
         (end < 0 ? QString() : text.mid(end)) + QLatin1Char('\n') + QString::fromStdString(cli::CommandsHelp());
}

}  // namespace

std::optional<int> ParseCommandLine(const QStringList& args, CommandLine& line, QTextStream& out,
                                    QTextStream& err) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Quillon: tries out the MIDI controller parameters of a sound module."));
  // "-platform offscreen" is one option, as Qt's own options are written.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Prints the program's version and ends."));
  parser.addOption(version);
  const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                     QStringLiteral("Prints the MIDI output and input port lists and ends."));
  parser.addOption(listPorts);
  // Registered so that parse() does not reject them and a value such as "offscreen" is not taken
  // for the table.
  for (const char* name : kQtValueOptions) {
    QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption o(QString::fromLatin1(name));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  parser.addPositionalArgument(QStringLiteral("table"), QStringLiteral("A table file (.csv) to open."),
                               QStringLiteral("[table]"));

  // parse() only reports failure, where process() would end the program itself and needs the
  // application object.
  if (!parser.parse(args)) {
    err << parser.errorText() << '\n' << Usage(parser);
    err.flush();
    return 2;
  }
  // addHelpOption also registers help-all, which the returned option does not cover, so it is
  // asked for by name. Help wins when the version is asked for too.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    out << Usage(parser);
    out.flush();
    return 0;
  }
  if (parser.isSet(version)) {
    out << "Quillon " << QUILLON_VERSION << '\n';
    out.flush();
    return 0;
  }
  const QStringList tables = parser.positionalArguments();
  if (tables.size() > 1) {
    err << "Only one table can be opened, not " << tables.size() << ": " << tables.join(QStringLiteral(", "))
        << '\n'
        << Usage(parser);
    err.flush();
    return 2;
  }
  // With no table named, line.table keeps what the caller put there.
  if (!tables.isEmpty()) line.table = tables.front();
  line.listPorts = parser.isSet(listPorts);
  return std::nullopt;
}

void PrintPortLists(QTextStream& out) {
  const auto print = [&out](const char* heading, const std::vector<std::string>& names) {
    out << heading << '\n';
    // The index counts from 0 in each list.
    for (size_t i = 0; i < names.size(); ++i) out << i << ' ' << QString::fromStdString(names[i]) << '\n';
  };
  print("MIDI outputs:", MidiOutput().Devices());
  print("MIDI inputs:", MidiInput().Devices());
  out.flush();
}

}  // namespace quillon
