// quillon listen --input PORT [--input PORT...] [--count N]
//   [--duration SECONDS] [--decode] [--timestamps] [--syx FILE]
//
// The receive pane on standard output: every message that arrives at the
// inputs, as the monitor shows it, until Ctrl+C, N messages or the time.

#include <chrono>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/session.h"
#include "monitor/incoming_log.h"
#include "monitor/parameter_decoder.h"
#include "monitor/received_sysex.h"
#include "monitor/syx_file.h"
#include "monitor/timestamp.h"
#include "platform/errors.h"

namespace quillon::cli {

namespace {

constexpr const char* kUsage =
    "Usage: quillon listen --input PORT [--input PORT...] [options]\n"
    "Prints every message that arrives at the inputs as the monitor's receive pane shows it\n"
    "(SysEx with its text, value and error lines), until Ctrl+C, N messages or the time.\n"
    "\n"
    "  --input PORT          an input: its number (--list-ports), its name, or a part of\n"
    "                        exactly one name; may be given more than once\n"
    "  --count N             stop after N messages\n"
    "  --duration SECONDS    stop after this time (a decimal point allowed)\n"
    "  --decode              add the decoded RPN/NRPN line after the data entry\n"
    "  --timestamps          the arrival time (hh:mm:ss.mmm) before each line\n"
    "  --syx FILE            write the SysEx messages received to a .syx file\n"
    "\n"
    "Exit status: 0 listened to the end, 2 usage, 3 a port not found, ambiguous or not\n"
    "opened, 4 the .syx file cannot be written, 130 stopped by Ctrl+C or SIGTERM.\n";

// "input" is the one option that may be repeated; "decode" and "timestamps" take no value.
const std::vector<OptionRule> kOptions = {{"input", true, true}, {"count"},      {"duration"},
                                          {"decode", false},     {"timestamps", false}, {"syx"}};

// The longest the loop sleeps. The signal handler does not wake the wait, so this bounds how late
// an interrupt is noticed.
constexpr auto kLongestWait = std::chrono::milliseconds(20);

}  // namespace

int ListenCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  std::optional<Arguments> parsed;
  std::optional<long long> count;
  std::optional<double> duration;
  try {
    parsed.emplace(words, kOptions);
    if (parsed->Help()) {
      out << kUsage;
      return kExitOk;
    }
    if (!parsed->Positional().empty()) throw UsageError("unexpected \"" + parsed->Positional().front() + "\"");
    // Checked here only for its exception: a missing --input is then a usage error, not a loop
    // over no inputs.
    parsed->Required("input");
    count = parsed->Number("count", 1, 1000000000000LL);
    // The upper bound is 31 days, 2,678,400 seconds, which keeps the later conversion to clock
    // ticks far from overflow.
    duration = parsed->Seconds("duration", 31.0 * 24 * 3600);
  } catch (const UsageError& e) {
    err << "quillon listen: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  }
  const Arguments& args = *parsed;
  const bool decode = args.Flag("decode");
  const bool stamps = args.Flag("timestamps");
  const std::optional<std::string> syxPath = args.Value("syx");

  CatchInterrupts();
  CommandPorts ports;
  PortRouter& router = ports.Router();
  WakeSignal wake;
  // Set before the inputs are opened, so that the first message can already wake the loop.
  router.SetIncomingWake(wake.Fn());
  std::string listening;
  try {
    for (const std::string& wanted : args.Values("input")) {
      const int index = ports.OpenInput(wanted);
      // Builds the list for the line below, such as "[#0] Keys, [#2] Pads", with the index the
      // router uses.
      listening += (listening.empty() ? "" : ", ") + std::string("[#") + std::to_string(index) + "] " +
                   ports.InputName(index);
    }
  } catch (const std::exception& e) {
    // wake is destroyed before ports, so the router has to let go of it on this early return as
    // well.
    router.SetIncomingWake({});
    err << "quillon listen: " << e.what() << "\n";
    return kExitPort;
  }
  // On standard error, so that a script knows from when on nothing is
  // missed.
  err << "quillon listen: listening to " << listening << "\n";
  err.flush();

  // The arrival times on the system clock, for the time stamps.
  const auto systemMinusSteady = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::system_clock::now().time_since_epoch() - std::chrono::steady_clock::now().time_since_epoch());
  TimestampFormatter stampFormatter;
  ParameterDecoder decoder;  // the monitor's: each line at once
  ReceivedSysExStore sysex(0);
  long long received = 0;
  // Without --duration the end is the largest time point, so the comparisons with it below need no
  // special case.
  const auto end = duration ? std::chrono::steady_clock::now() +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(*duration))
                            : std::chrono::steady_clock::time_point::max();
  std::vector<IncomingEntry> batch;
  std::vector<std::string> lines;
  bool reachedEnd = false;
  while (!Interrupted() && !reachedEnd) {
    // Wakes for new messages, at the end time or after 20 ms, whichever is first. One wake-up may
    // stand for many messages, so the inner loop drains the queue until Take answers false.
    wake.WaitUntil(std::min(end, std::chrono::steady_clock::now() + kLongestWait));
    for (;;) {
      batch.clear();
      if (!router.Incoming().Take(4096, size_t{1} << 20, batch)) break;
      for (const IncomingEntry& e : batch) {
        lines.clear();
        if (e.sysex) {
          // One SysEx message can give several lines; they share one time stamp and count as one
          // message.
          lines = SysExLines(e.port, e.bytes.data(), e.bytes.size());
          if (syxPath) sysex.Feed(e.bytes.data(), e.bytes.size());
        } else {
          lines.push_back(FormatMessageLine(e.port, e.status, e.data1, e.data2, MessageName(e.status, e.data2)));
          if (decode) {
            // Feed answers a parameter only when this message completes one, so the decoded line
            // follows directly after the raw line of that message.
            if (const std::optional<DecodedParameter> p =
                    decoder.Feed(e.port, e.status, e.data1, e.data2, MonitorClock::now()).completed) {
              lines.push_back(FormatParameterLine(*p));
            }
          }
        }
        // Moves the steady arrival time to the system clock: if the steady clock read 100 s when
        // the system clock read 1,000 s, the offset is 900 s and an arrival at 105 s is stamped as
        // 1,005 s. The offset is taken once, so a clock set while listening does not make the
        // stamps jump.
        const std::string stamp =
            stamps ? stampFormatter.Format(std::chrono::system_clock::time_point(
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(e.arrived.time_since_epoch()) +
                         systemMinusSteady))
                   : std::string();
        for (const std::string& l : lines) out << stamp << l << "\n";
        // received grows only when --count is given. With --count 2 the second message is printed
        // in full and the rest of its batch is dropped.
        if (count && ++received >= *count) {
          reachedEnd = true;
          break;
        }
      }
      out.flush();
      // A flood that outpaces the printing keeps the queue from emptying:
      // between batches an interrupt is heeded, and the drain stops once it
      // reaches what arrived after the end (all that arrived before is out).
      if (reachedEnd || Interrupted() || batch.back().arrived >= end) break;
    }
    // Ends the loop when the time is up though nothing arrived. It comes after the drain, so what
    // was queued before the end is printed first.
    if (std::chrono::steady_clock::now() >= end) reachedEnd = true;
  }
  router.SetIncomingWake({});
  // Closes the ports before the file is written, as nothing more is taken from the queue.
  router.Close();

  // Reaching the count or the time wins over an interrupt that came during the last batch.
  int code = reachedEnd ? kExitOk : kExitInterrupted;
  if (syxPath) {
    try {
      // Also done after an interrupt, so that what was received up to then is kept; a failure to
      // write replaces either status.
      WriteSysExFile(*syxPath, sysex.messages());
    } catch (const Error& e) {
      err << "quillon listen: " << e.what() << "\n";
      code = kExitFile;
    }
  }
  return code;
}

}  // namespace quillon::cli
