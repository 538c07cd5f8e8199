// quillon send TABLE.csv --output PORT [--output PORT...] [--channel N]
//   [--rows FIRST-LAST]
//
// Send all CCs as the window does: every row through the router to every
// output named, 2 ms after each row; the router's send log is printed in
// the send pane's lines.

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/port_choice.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "monitor/incoming_log.h"
#include "platform/errors.h"
#include "table/transmission.h"

namespace quillon::cli {

namespace {

constexpr const char* kUsage =
    "Usage: quillon send TABLE.csv --output PORT [--output PORT...] [options]\n"
    "Sends every row of the table to the outputs, as Tools > Send all CCs does in the window,\n"
    "and prints each message sent as the monitor's send pane shows it.\n"
    "\n"
    "  --output PORT       an output: its number (--list-ports), its name, or a part of\n"
    "                      exactly one name; may be given more than once\n"
    "  --channel N         the base MIDI channel 1-16 (default 1)\n"
    "  --rows FIRST-LAST   only these rows (1 is the first row after the header)\n"
    "  --rpn-null          end every RPN and NRPN setting with the RPN null (101 = 127, 100 = 127)\n"
    "\n"
    "Exit status: 0 everything sent, 1 a row could not be sent, 2 usage, 3 a port not found,\n"
    "ambiguous or not opened, 4 a table that cannot be read, 130 stopped by Ctrl+C or SIGTERM.\n";

const std::vector<OptionRule> kOptions = {{"output", true, true}, {"channel"}, {"rows"}, {"rpn-null", false}};

// The send log as the send pane shows it, on standard output.
class PrintedLog : public SendLog {
 public:
  explicit PrintedLog(std::ostream& out) : out_(out) {}
  void Sent(int port, uint8_t s, uint8_t d1, uint8_t d2, std::string_view name) override {
    out_ << FormatMessageLine(port, s, d1, d2, name) << "\n";
  }
  void NotSent(int port, std::string_view reason) override {
    out_ << FormatNotSentLine(port, reason) << "\n";
    ++refused;
  }
  void Lines(const std::vector<std::string>& lines) override {
    for (const std::string& l : lines) out_ << l << "\n";
  }
  int refused = 0;

 private:
  std::ostream& out_;
};

}  // namespace

int SendCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  std::optional<Arguments> parsed;
  std::optional<RowRange> range;
  int baseChannel = 0;
  try {
    parsed.emplace(words, kOptions);
    if (parsed->Help()) {
      out << kUsage;
      return kExitOk;
    }
    if (parsed->Positional().size() != 1) throw UsageError("give one table file");
    parsed->Required("output");
    baseChannel = BaseChannelOf(*parsed);
    if (const auto rows = parsed->Value("rows")) range = ParseRowRange(*rows);
  } catch (const UsageError& e) {
    err << "quillon send: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  }
  const Arguments& args = *parsed;

  LoadedTable table;
  try {
    table = LoadTable(args.Positional().front());
  } catch (const FileFault& e) {
    err << "quillon send: " << e.what() << "\n";
    return kExitFile;
  }

  CatchInterrupts();
  CommandPorts ports;
  try {
    for (const std::string& wanted : args.Values("output")) ports.OpenOutput(wanted);
  } catch (const std::exception& e) {
    err << "quillon send: " << e.what() << "\n";
    return kExitPort;
  }
  PortRouter& router = ports.Router();
  PrintedLog log(out);
  router.Subscribe(&log);

  const std::vector<int> rows = table.Rows(range);
  int notSent = 0;
  bool stopped = false;
  // The lines sent show the progress on a terminal already.
  Progress progress(IsTerminal(stdout) ? "" : "send");
  router.LogLines({"### Send all Panel Controls to MIDI"});
  for (size_t i = 0; i < rows.size(); ++i) {
    if (Interrupted()) {
      stopped = true;
      router.LogLines({"### Cancelled."});
      break;
    }
    try {
      SendRow(table.grid, table.items, rows[i], router, RowSending(baseChannel, args.Flag("rpn-null")));
    } catch (const Error& e) {
      // The window stops at such a row with a message; a script learns of
      // every one and the rest still go out.
      progress.Done();
      err << "quillon send: " << e.what() << "\n";
      ++notSent;
    }
    router.Pause(2);
    progress.Show(i + 1, rows.size());
  }
  progress.Done();
  if (!stopped) router.LogLines({"### Done."});
  router.Unsubscribe(&log);
  out.flush();
  if (stopped) return kExitInterrupted;
  return notSent + log.refused > 0 ? kExitFailed : kExitOk;
}

}  // namespace quillon::cli
