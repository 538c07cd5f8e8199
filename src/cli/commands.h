#pragma once

// The commands of the program for scripts and continuous integration:
// `quillon verify`, `quillon send`, `quillon listen`, `quillon linktest`. They need no display,
// open no window and neither read nor write the settings: everything comes
// from their arguments. Results go to `out`, errors to `err` (and progress
// to standard error when it is a terminal); the exit statuses are those of
// cli/exit_codes.h.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillon::cli {

// When args[1] names a command, runs it and answers its exit status;
// otherwise nothing (the window's command line).
std::optional<int> RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands and a line about each, for the program's --help.
std::string CommandsHelp();

int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int SendCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ListenCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int LinkTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quillon::cli
