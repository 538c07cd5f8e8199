#pragma once

// One Link Test over a path, apart from any window, timer or thread: the
// run proves the path between an output and an input, every byte in order,
// how fast and how late. Whoever drives it (the Link Test window with a
// timer, `quillon linktest` with a loop) calls Advance with the time: each
// call takes what arrived at the input from the path, does a bounded piece
// of work (at most kSendsPerAdvance short messages, or one SysEx message)
// and answers when it wants to be called next; a driver may call earlier,
// e.g. when the input has something. Result() grows as the steps end.
//
// The phases, in order:
// - Echo: a few numbered probes go out at once. All came back: the path
//   echoes. None came back while other messages arrived: the path answers
//   instead of echoing (a device, not a thru): the run ends with that
//   verdict rather than a list of losses. Nothing came back at all: the run
//   ends too. Some came back: the bursts measure the losses.
// - Bursts: `burstSize` numbered short messages at each offered rate, then
//   as fast as the output takes them (a busy output is waited for, and the
//   send repeated and counted); each burst ends when every message came
//   back or `settle` after its last send and arrival. A burst with a loss,
//   a duplicate or a message out of order ends the bursts (a higher rate
//   tells nothing more).
// - SysEx: one ladder message of each size (LadderSizes) at a time, its
//   blocks joined and compared as they come; a message ends with its F7, or
//   counts as cut once nothing came for the stall time. A message not whole
//   ends the ladder. A size the output refuses as too long before sending
//   is no fault of the link: the sizes between the largest carried and the
//   refused one are halved until the output's limit is found exactly, and
//   the ladder ends there.
// - Latency: `latencySamples` numbered messages, each at least
//   `latencySpacing` after the hand-off of the one before (a late call
//   never sends two close together); each one's latency is its arrival
//   stamp less the time it left: when the output tells when it sent each
//   message on (a JACK port, in the process cycle after the hand-off), that
//   time, and the latencies from the hand-off are kept beside; otherwise
//   the hand-off stamp.
// A refusal of the output other than busy or too long (a port gone) ends
// the run at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linktest/link_batch.h"
#include "linktest/link_path.h"
#include "linktest/link_result.h"

namespace quillon::linktest {

struct LinkTestOptions {
  size_t probes = 8;
  // How long the probes are waited for.
  std::chrono::milliseconds probeWait{2000};
  size_t burstSize = 1000;
  // Messages per second; 0 is as fast as the output takes them.
  std::vector<uint32_t> burstRates{1000, 3000, 10000, 100000, 0};
  // How long a batch waits for its last messages after its last send and
  // its last arrival.
  std::chrono::milliseconds settle{2000};
  // The ladder's largest size.
  size_t sysexCeiling = size_t{64} << 20;
  // How long a SysEx message may bring nothing before it counts as cut:
  // this, plus the time its size takes on a DIN cable (3,125 bytes a
  // second), at most a minute.
  std::chrono::milliseconds sysexStall{2000};
  size_t latencySamples = 1000;
  std::chrono::microseconds latencySpacing{5000};
  // How long the output may stay busy before the run gives up.
  std::chrono::milliseconds busyCeiling{5000};

  static LinkTestOptions Full() { return {}; }
  // 200 latency samples, the ladder up to 4 KiB.
  static LinkTestOptions Quick();
};

enum class LinkPhase { Echo, Bursts, SysEx, Latency, Done };
const char* LinkPhaseName(LinkPhase phase);

class LinkTestRun {
 public:
  static constexpr size_t kSendsPerAdvance = 256;

  LinkTestRun(LinkPath& path, LinkTestOptions options = LinkTestOptions::Full());

  // Takes what arrived, works and answers when to be called next (`now` or
  // earlier: at once; time_point::max() once finished). `now` is the
  // caller's reading of the steady clock, taken before the call.
  Clock::time_point Advance(Clock::time_point now);
  bool Finished() const { return phase_ == LinkPhase::Done; }
  // Ends the run where it is: the steps done stay in the result; a burst or
  // SysEx message under way is dropped, the latency samples that came back
  // so far are kept (what had not come back yet counts as on its way, not
  // lost).
  void Stop();

  LinkPhase Phase() const { return phase_; }
  // The phase's steps done and in all: probes, messages of all bursts,
  // ladder messages (the sizes of the ladder; the halving of a refused size
  // adds some), latency samples.
  struct Progress {
    LinkPhase phase;
    size_t done;
    size_t total;
  };
  Progress CurrentProgress() const;
  const LinkTestResult& Result() const { return result_; }
  // The latencies (us) of the samples that came back so far, in the order
  // they were sent: while the latency phase runs, for a histogram that
  // grows; afterwards the result's.
  std::vector<int64_t> LatencySamplesSoFar() const;
  // Whether those latencies are timed from when the output sent each on
  // (LatencyResult::fromOutput), else from the hand-off.
  bool LatencyFromOutput() const;
  const LinkTestOptions& Options() const { return options_; }

 private:
  enum class Sending { More, Waiting, Done, Failed };

  void Take(bool& complete);
  void TakeOne(const IncomingEntry& e);
  // Sends the batch's messages due at `now`; `next` is when the next one is.
  Sending SendDue(Clock::time_point now, Clock::time_point& next);
  bool Busy(Clock::time_point now, Clock::time_point& next, const LinkSend& send);
  void Fail(const std::string& what, const LinkSend& send);
  // The step under way, for a refusal's message: "burst at 1,000/s".
  std::string PhaseWhat() const;
  // The batch's end: every message came back, or the settle time passed.
  std::optional<Clock::time_point> BatchOpenUntil(Clock::time_point now, bool complete) const;

  Clock::time_point StepEcho(Clock::time_point now, bool complete);
  Clock::time_point StepBursts(Clock::time_point now, bool complete);
  Clock::time_point StepSysEx(Clock::time_point now, bool complete);
  Clock::time_point StepLatency(Clock::time_point now, bool complete);

  void StartBatch(size_t count, std::chrono::nanoseconds spacing, Clock::time_point now);
  void StartBursts(Clock::time_point now);
  void StartSysEx(Clock::time_point now);
  void StartLatency(Clock::time_point now);
  void CloseBurst();
  void CloseLatency(bool stopped);
  // Asks the path when the latency samples sent so far left the output.
  void AskSentTimes();
  // Every sample of the batch that came back has the output's time (and
  // one at least came back).
  bool EveryArrivalHasSentTime() const;
  void CloseSysEx(std::chrono::microseconds took);
  // The next ladder size, or nothing at the ladder's end.
  std::optional<size_t> NextSysExSize(bool lastWhole);
  Clock::duration StallBound(size_t size) const;
  void Finish();

  LinkPath& path_;
  LinkTestOptions options_;
  LinkPhase phase_ = LinkPhase::Echo;
  bool started_ = false;
  LinkTestResult result_;
  std::vector<IncomingEntry> arrived_;
  uint32_t nextSequence_ = 0;

  // The batch of short messages under way.
  ShortBatch batch_;
  bool batchOpen_ = false;
  Clock::time_point batchStart_{};
  std::chrono::nanoseconds spacing_{0};  // 0: as fast as the output takes them
  size_t busy_ = 0;
  size_t other_ = 0;
  std::optional<Clock::time_point> busySince_;
  Clock::time_point retryAt_{};
  Clock::time_point echoUntil_{};
  size_t burst_ = 0;
  size_t sentTimesKnown_ = 0;  // samples before this have their output time, or none to ask for

  // The ladder.
  std::vector<size_t> ladder_;
  size_t ladderNext_ = 0;
  bool halving_ = false;
  size_t sizeBelow_ = 0, sizeAbove_ = 0;  // carried whole, refused
  std::optional<size_t> sysexSize_;       // the size to send, or in flight
  bool sysexInFlight_ = false;
  SysExCheck check_;
  Clock::time_point sysexHandOff_{};
};

}  // namespace quillon::linktest
