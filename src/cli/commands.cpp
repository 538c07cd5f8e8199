/*
 * Looks up the word after the program's name in one table of commands and hands the words behind
 * it to the matching function, whose return value becomes the exit status. The help text is built
 * from the same table, so a new entry shows up in both.
 */
#include "cli/commands.h"

namespace quillon::cli {

namespace {

struct Command {
  const char* name;
  const char* about;
  int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&);
};

constexpr Command kCommands[] = {
    {"verify", "checks every row of a table against the device's answers", VerifyCommand},
    {"send", "sends every row of a table, as Send all CCs does", SendCommand},
    {"listen", "prints what arrives at MIDI inputs, as the monitor shows it", ListenCommand},
    {"linktest", "proves the path from an output back to an input: every byte, in order, how fast, how late",
     LinkTestCommand},
};

}  // namespace

std::string CommandsHelp() {
  std::string text = "Commands (no display needed; \"quillon COMMAND --help\" lists a command's options):\n";
  // Pads names to ten columns: "send" gets six spaces. A name longer than ten characters would
  // make the unsigned subtraction wrap.
  for (const Command& c : kCommands) text += "  " + std::string(c.name) + std::string(10 - std::string(c.name).size(), ' ') + c.about + "\n";
  return text;
}

std::optional<int> RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return std::nullopt;
  for (const Command& c : kCommands) {
    if (args[1] == c.name) return c.run(std::vector<std::string>(args.begin() + 2, args.end()), out, err);
  }
  return std::nullopt;
}

}  // namespace quillon::cli
