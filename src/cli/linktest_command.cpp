// quillon linktest --output PORT --input PORT [--quick] [--json FILE]
//   [--csv FILE]
//
// The Link Test on this thread: the run (linktest/link_test_run.h) sends
// through the router's output and takes what the tap collects at the
// input; the loop calls it when it asks to be, or earlier when something
// arrives, and prints each phase's lines as they end.

#include <algorithm>
#include <chrono>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/port_choice.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "linktest/link_reports.h"
#include "linktest/link_test_run.h"
#include "linktest/link_text.h"
#include "linktest/router_link_path.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"

namespace quillon::cli {

namespace {

using namespace linktest;

constexpr const char* kUsage =
    "Usage: quillon linktest --output PORT --input PORT [options]\n"
    "Proves the path from an output back to an input (a cable, a device or program that\n"
    "echoes, the loopback): every message and byte, in order, how fast and how late.\n"
    "Echo probes first (a device that answers instead of echoing is named as such), then\n"
    "bursts of 1,000 numbered messages at 1,000, 3,000, 10,000 and 100,000 a second and\n"
    "as fast as the output takes them, SysEx messages of 16 bytes doubling up to 64 MiB\n"
    "or the largest the output takes, and 1,000 latency samples 5 ms apart.\n"
    "\n"
    "  --output PORT   the output: its number (--list-ports), its name, or a part of\n"
    "                  exactly one name\n"
    "  --input PORT    the input where what was sent comes back\n"
    "  --quick         200 latency samples and SysEx up to 4 KiB\n"
    "  --json FILE     a JSON report\n"
    "  --csv FILE      a CSV report\n"
    "\n"
    "One line per phase step on standard output, then the path and the summary as the\n"
    "last line. Exit status: 0 the link is sound, 1 a fault (lost, duplicated, reordered\n"
    "or changed; a path that does not echo), 2 usage, 3 a port not found, ambiguous, not\n"
    "opened or gone, 4 a report that cannot be written, 130 stopped by Ctrl+C or SIGTERM\n"
    "(the reports then hold what was measured).\n";

// Rules left at their defaults take a value and may be given once; "quick" turns takesValue off
// and so is a flag.
const std::vector<OptionRule> kOptions = {{"output"}, {"input"}, {"quick", false}, {"json"}, {"csv"}};

// The longest the loop sleeps: then the interrupt flag is looked at again.
constexpr auto kLongestWait = std::chrono::milliseconds(20);

// Writes only the reports asked for, JSON first. If that one fails, the exception leaves the
// function and the CSV is not attempted.
void WriteReports(const Arguments& args, const std::string& output, const std::string& input,
                  const LinkTestResult& result) {
  const auto write = [](const std::string& path, const std::string& bytes) {
    try {
      platform::WriteFileAtomically(path, bytes);
    } catch (const Error& e) {
      // Rethrown as FileFault so that the caller can answer kExitFile for it.
      throw FileFault(e.what());
    }
  };
  if (const auto path = args.Value("json")) write(*path, FormatLinkTestJson(output, input, result));
  // As the other commands' lists: in the system's 8-bit code page.
  if (const auto path = args.Value("csv")) {
    write(*path, platform::Utf8ToAnsi(FormatLinkTestCsv(output, input, result)));
  }
}

}  // namespace

int LinkTestCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& message, int code) {
    err << "quillon linktest: " << message << "\n";
    return code;
  };
  // Optional because Arguments has no default constructor: it has to be built inside the try and
  // still be there after it.
  std::optional<Arguments> parsed;
  try {
    parsed.emplace(words, kOptions);
    if (parsed->Help()) {
      out << kUsage;
      return kExitOk;
    }
    if (!parsed->Positional().empty()) throw UsageError("unexpected \"" + parsed->Positional().front() + "\"");
    // The values are dropped here. The calls make a missing option a usage error, with the usage
    // text and status 2, before any port is opened.
    parsed->Required("output");
    parsed->Required("input");
  } catch (const UsageError& e) {
    err << "quillon linktest: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  }
  const Arguments& args = *parsed;

  CatchInterrupts();
  CommandPorts ports;
  std::string output, input;
  int outIndex = -1, inIndex = -1;
  try {
    // A name that fits no port or several (PortChoiceError) and a port that refuses to open
    // (PortFault) both end as kExitPort; the destructor of ports closes the router on that way
    // out.
    outIndex = ports.OpenOutput(args.Required("output"));
    inIndex = ports.OpenInput(args.Required("input"));
    output = ports.OutputName(outIndex);
    input = ports.InputName(inIndex);
  } catch (const PortChoiceError& e) {
    return fail(e.what(), kExitPort);
  } catch (const PortFault& e) {
    return fail(e.what(), kExitPort);
  }
  PortRouter& router = ports.Router();
  // No monitor drains the router's queue here: it takes nothing, and only
  // the tap holds what arrives.
  router.Incoming().Close();
  WakeSignal wake;
  router.SetTapWake(wake.Fn());

  LinkTestResult result;
  {
    RouterLinkPath path(router, outIndex, inIndex);
    LinkTestRun run(path, args.Flag("quick") ? LinkTestOptions::Quick() : LinkTestOptions::Full());
    std::optional<Progress> progress;
    LinkLineCursor cursor;
    LinkPhase shown = LinkPhase::Done;
    while (!run.Finished()) {
      if (Interrupted()) {
        run.Stop();
        break;
      }
      // Advance answers the time at which it wants to be called again; the wait at the end of the
      // loop is cut to that.
      const Clock::time_point next = run.Advance(Clock::now());
      const std::vector<std::string> lines = TakeNewLines(run.Result(), cursor);
      if (!lines.empty()) {
        // Ends the progress display first, so that result lines and progress do not run together
        // on a terminal.
        if (progress) progress->Done();
        for (const std::string& l : lines) out << l << "\n";
        out.flush();
      }
      const LinkTestRun::Progress p = run.CurrentProgress();
      if (p.phase != shown) {
        // The old progress is destroyed before the new one is built, so two of them never exist at
        // once.
        progress.reset();
        progress.emplace(std::string("linktest ") + LinkPhaseName(p.phase));
        shown = p.phase;
      }
      progress->Show(p.done, p.total);
      // The run may have finished in this very step; without this check the loop would wait once
      // more for nothing.
      if (run.Finished()) break;
      // With next 5 ms away this sleeps at most 5 ms, with next 300 ms away at most 20 ms; a
      // wake-up from the tap ends either sooner. The cap is needed because the signal handler only
      // sets a flag and does not wake this wait.
      wake.WaitUntil(std::min(next, Clock::now() + kLongestWait));
    }
    progress.reset();
    result = run.Result();
    // The same cursor goes on here, so lines already printed are not repeated, while those added
    // since the last step, also after a Stop(), still come out.
    for (const std::string& l : TakeNewLines(result, cursor)) out << l << "\n";
  }
  // wake is declared after ports and so destroyed before it. The router must not keep a function
  // that points to it.
  router.SetTapWake({});

  int code = result.Verdict() == LinkVerdict::Ok ? kExitOk : kExitFailed;
  try {
    WriteReports(args, output, input, result);
  } catch (const FileFault& e) {
    err << "quillon linktest: " << e.what() << "\n";
    code = kExitFile;
  }
  out << "Path: " << PathText(output, input) << "\n" << LinkSummary(result) << "\n";
  out.flush();
  // The order decides the status: a run that failed answers kExitPort even if Ctrl+C came too, and
  // the code from the verdict and the reports counts only when neither happened.
  if (!result.failure.empty()) return fail(result.failure + "; the run stopped", kExitPort);
  if (Interrupted()) {
    err << "quillon linktest: stopped; the reports hold what was measured\n";
    return kExitInterrupted;
  }
  return code;
}

}  // namespace quillon::cli
