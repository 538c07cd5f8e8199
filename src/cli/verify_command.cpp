// quillon verify TABLE.csv --output PORT --input PORT [--channel N]
//   [--timeout MS] [--rows FIRST-LAST] [--junit FILE] [--csv FILE]
//   [--json FILE]
//
// Verify Table as the window runs it (the same VerifyRun, matching and
// verdicts), on this thread: each row is sent through the router, and the
// answers the tap collects are fed to the run as they arrive.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/port_choice.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "reports/verify_reports.h"
#include "verify/verify_lines.h"
#include "verify/verify_run.h"

namespace quillon::cli {

namespace {

constexpr const char* kUsage =
    "Usage: quillon verify TABLE.csv --output PORT --input PORT [options]\n"
    "Sends every row of the table (Ignore rows are skipped) and checks the device's answer\n"
    "(value report, error report or echo), as Tools > Verify Table... does in the window.\n"
    "\n"
    "  --output PORT       the output the rows go to: its number (--list-ports), its name,\n"
    "                      or a part of exactly one name\n"
    "  --input PORT        the input the device answers on\n"
    "  --channel N         the base MIDI channel 1-16 (default 1)\n"
    "  --timeout MS        how long a row waits for its answer, 1-60000 (default 300)\n"
    "  --rpn-null          end every RPN and NRPN setting with the RPN null (101 = 127, 100 = 127)\n"
    "  --rows FIRST-LAST   only these rows (1 is the first row after the header)\n"
    "  --junit FILE        a JUnit XML report\n"
    "  --csv FILE          a CSV report\n"
    "  --json FILE         a JSON report\n"
    "\n"
    "One line per row on standard output, then the summary as the last line.\n"
    "Exit status: 0 every row passed, 1 a row failed or got no answer, 2 usage,\n"
    "3 a port not found, ambiguous, not opened or gone, 4 a file that cannot be read\n"
    "or written (or a table with no row to verify), 130 stopped by Ctrl+C or SIGTERM.\n";

const std::vector<OptionRule> kOptions = {{"output"}, {"input"}, {"channel"}, {"timeout"},        {"rows"},
                                          {"junit"},  {"csv"},   {"json"},    {"rpn-null", false}};

// The longest a silent device can hold up one step: then the interrupt
// flag is looked at again.
constexpr auto kLongestWait = std::chrono::milliseconds(20);

std::string NowIso8601() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Records whether an output refused a message (a port that went away).
class RefusalLog : public SendLog {
 public:
  void Sent(int, uint8_t, uint8_t, uint8_t, std::string_view) override {}
  void NotSent(int port, std::string_view reason) override {
    if (refusal.empty()) refusal = "the MIDI output [#" + std::to_string(port) + "] refused a message: " + std::string(reason);
  }
  void Lines(const std::vector<std::string>&) override {}
  std::string refusal;
};

// Writes every report asked for; one that cannot be written does not keep
// the others from being written. Answers the reasons of those that could
// not be.
std::vector<std::string> WriteReports(const Arguments& args, const VerifyReport& report) {
  std::vector<std::string> failures;
  const auto write = [&failures](const std::string& path, const std::string& bytes) {
    try {
      platform::WriteFileAtomically(path, bytes);
    } catch (const Error& e) {
      failures.emplace_back(e.what());
    }
  };
  if (const auto path = args.Value("junit")) write(*path, FormatJUnit(report));
  if (const auto path = args.Value("json")) write(*path, FormatVerifyJson(report));
  // As the window's "Save as CSV...": in the system's 8-bit code page.
  if (const auto path = args.Value("csv")) write(*path, platform::Utf8ToAnsi(FormatVerifyReportCsv(report)));
  return failures;
}

}  // namespace

int VerifyCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& message, int code) {
    err << "quillon verify: " << message << "\n";
    return code;
  };
  std::optional<Arguments> parsed;
  std::optional<RowRange> range;
  int baseChannel = 0;
  VerifyTiming timing;
  try {
    parsed.emplace(words, kOptions);
    if (parsed->Help()) {
      out << kUsage;
      return kExitOk;
    }
    if (parsed->Positional().size() != 1) throw UsageError("give one table file");
    parsed->Required("output");
    parsed->Required("input");
    baseChannel = BaseChannelOf(*parsed);
    timing.timeout = std::chrono::milliseconds(parsed->Number("timeout", 1, 60000).value_or(300));
    timing.lateGrace = timing.timeout;
    if (const auto rows = parsed->Value("rows")) range = ParseRowRange(*rows);
  } catch (const UsageError& e) {
    err << "quillon verify: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  }
  const Arguments& args = *parsed;
  const std::string tablePath = args.Positional().front();

  LoadedTable table;
  try {
    table = LoadTable(tablePath);
  } catch (const FileFault& e) {
    return fail(e.what(), kExitFile);
  }
  const std::vector<int> rows = table.Rows(range);
  std::vector<int> toVerify;
  for (const int r : rows) {
    if (static_cast<size_t>(r) < table.items.size() && table.items[static_cast<size_t>(r)].edit_type != et_ignore) {
      toVerify.push_back(r);
    }
  }
  if (toVerify.empty()) {
    return fail("the table " + tablePath + " has no row to verify" +
                    (rows.empty() ? std::string(range ? " in the rows asked for" : "") : ": every row is Ignore"),
                kExitFile);
  }

  CatchInterrupts();
  CommandPorts ports;
  VerifyReport report;
  report.table = tablePath;
  try {
    report.output = ports.OutputName(ports.OpenOutput(args.Required("output")));
    report.input = ports.InputName(ports.OpenInput(args.Required("input")));
  } catch (const PortChoiceError& e) {
    return fail(e.what(), kExitPort);
  } catch (const PortFault& e) {
    return fail(e.what(), kExitPort);
  }
  PortRouter& router = ports.Router();
  RefusalLog refusals;
  router.Subscribe(&refusals);
  WakeSignal wake;
  router.SetTapWake(wake.Fn());
  router.Listen(true);

  report.started = NowIso8601();
  const auto began = std::chrono::steady_clock::now();
  VerifyRun run(toVerify, timing);
  std::map<int, VerifyReportRow> done;
  Progress progress("verify");
  const auto isIgnore = [&table](int r) {
    return static_cast<size_t>(r) < table.items.size() && table.items[static_cast<size_t>(r)].edit_type == et_ignore;
  };
  // The rows of the range whose line is out: a line per row in the table's
  // order, the Ignore rows as skipped where they lie.
  size_t shown = 0;
  const auto record = [&](const VerifyRowResult& result) {
    const t_send_type type = table.items[static_cast<size_t>(result.row)].send_type;
    VerifyReportRow row = ReportRowOf(result, std::string(kSendTypeTexts[type]));
    progress.Done();
    for (; shown < rows.size() && rows[shown] <= row.row; ++shown) {
      if (rows[shown] != row.row && isIgnore(rows[shown])) {
        out << VerifyRowLine(SkippedReportRow(table.grid, table.items, rows[shown], "Ignore")) << "\n";
      }
    }
    out << VerifyRowLine(row) << "\n";
    out.flush();
    done[row.row] = std::move(row);
    progress.Show(done.size(), toVerify.size());
  };

  std::string portGone;
  std::vector<IncomingEntry> batch;
  while (!run.Finished()) {
    if (run.CanSend()) {
      if (Interrupted() || !portGone.empty()) break;
      std::optional<VerifyRowResult> result =
          run.SendNext(table.grid, table.items, router, RowSending(baseChannel, args.Flag("rpn-null")));
      if (!refusals.refusal.empty()) portGone = refusals.refusal;
      if (result) record(*result);
      continue;
    }
    wake.WaitUntil(std::min(run.CompletesAt(), VerifyClock::now() + kLongestWait));
    VerifyClock::time_point now;
    {
      // Every message that arrived before `now` is in the tap.
      std::lock_guard lock(router.OrderLock());
      now = VerifyClock::now();
    }
    for (;;) {
      batch.clear();
      if (!router.Tap().Take(4096, size_t{1} << 20, batch)) break;
      for (const IncomingEntry& e : batch) run.Feed(ToIncomingEvent(e));
      // The tap is in arrival order: once an entry from after `now` is fed,
      // so is everything before it, and a flood faster than this loop
      // cannot hold the verdict back.
      if (batch.back().arrived >= now) break;
    }
    if (std::optional<VerifyRowResult> result = run.Poll(now)) record(*result);
  }
  progress.Done();
  router.Listen(false);
  router.SetTapWake({});
  router.Unsubscribe(&refusals);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // Every row of the range, in order: the verified ones, the Ignore rows
  // and those the run did not reach as skipped.
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = rows[i];
    if (const auto it = done.find(r); it != done.end()) {
      report.rows.push_back(it->second);
      continue;
    }
    report.rows.push_back(SkippedReportRow(table.grid, table.items, r, isIgnore(r) ? "Ignore" : "not reached"));
    if (i >= shown) out << VerifyRowLine(report.rows.back()) << "\n";
  }
  int code = report.Count(ReportVerdict::Failed) + report.Count(ReportVerdict::NoAnswer) > 0 ? kExitFailed : kExitOk;
  for (const std::string& failure : WriteReports(args, report)) {
    err << "quillon verify: " << failure << "\n";
    code = kExitFile;
  }
  out << VerifySummaryLine(report) << "\n";
  out.flush();
  if (!portGone.empty()) return fail(portGone + "; the run stopped", kExitPort);
  if (Interrupted()) {
    err << "quillon verify: stopped; the rows not reached are skipped\n";
    return kExitInterrupted;
  }
  return code;
}

}  // namespace quillon::cli
