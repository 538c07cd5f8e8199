/*
 * Drives a link test as a state machine: the caller calls Advance again and again, and each call
 * takes what arrived, moves the current phase on and answers when it wants to be called next. The
 * phases run from echo probes over bursts and the SysEx ladder to latency samples, and one may end
 * the run or cut its own steps short. Short messages go out in batches, with batch_ matching
 * arrivals to sends, while check_ follows the one SysEx message under way. Nothing blocks or
 * sleeps here, and result_ fills up as steps close.
 */
#include "linktest/link_test_run.h"

#include <algorithm>
#include <cmath>

#include "linktest/link_messages.h"
#include "linktest/link_text.h"

namespace quillon::linktest {

using namespace std::chrono_literals;

namespace {

// A busy output is tried again after this.
constexpr auto kBusyRetry = 100us;
// Batches stay far below half the sequence numbers, so that a message of
// an earlier batch is never taken for one of the batch under way.
constexpr size_t kMaxBatch = kSequenceCount / 4;

// n messages from the first to the last moment, per second (0 when they
// give no time to measure).
double PerSecond(size_t n, std::optional<Clock::time_point> first, std::optional<Clock::time_point> last) {
  // n messages span n - 1 gaps: 101 of them over one second are 100 a second.
  if (n < 2 || !first || !last || *last <= *first) return 0;
  return static_cast<double>(n - 1) / std::chrono::duration<double>(*last - *first).count();
}

// Adds half a microsecond before the division cuts off: 1499 ns gives 1, 1500 ns gives 2.
int64_t RoundedMicroseconds(std::chrono::nanoseconds ns) { return (ns.count() + 500) / 1000; }

}  // namespace

// With this ceiling the ladder has five sizes, 16 to 4096 bytes.
LinkTestOptions LinkTestOptions::Quick() {
  LinkTestOptions o;
  o.latencySamples = 200;
  o.sysexCeiling = 4096;
  return o;
}

const char* LinkPhaseName(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::Echo: return "echo";
    case LinkPhase::Bursts: return "bursts";
    case LinkPhase::SysEx: return "sysex";
    case LinkPhase::Latency: return "latency";
    case LinkPhase::Done: break;
  }
  return "done";
}

// Probes and burst size are raised to at least 1, but latencySamples may stay 0, which skips that
// phase. The path is not copied and must outlive the run.
LinkTestRun::LinkTestRun(LinkPath& path, LinkTestOptions options) : path_(path), options_(std::move(options)) {
  options_.probes = std::clamp<size_t>(options_.probes, 1, 1000);
  options_.burstSize = std::clamp<size_t>(options_.burstSize, 1, kMaxBatch);
  options_.latencySamples = std::min(options_.latencySamples, kMaxBatch);
  ladder_ = LadderSizes(options_.sysexCeiling);
}

// Answers the time of the next call it needs: now for at once, the clock's maximum once the run is
// over. Calling earlier does no harm, since each step checks its own times again.
Clock::time_point LinkTestRun::Advance(Clock::time_point now) {
  if (Finished()) return Clock::time_point::max();
  bool complete = true;
  // Arrivals come before the step, so that a wait is judged with everything the input had. When
  // complete is false, more is queued, and no phase may yet conclude that a message is missing.
  Take(complete);
  // Set after the first Take, which thereby throws away what was queued before the run.
  if (!started_) {
    started_ = true;
    StartBatch(options_.probes, 0ns, now);
  }
  Clock::time_point next = now;
  // A phase that ends starts the next one in the same call; every step
  // sends a bounded amount.
  for (int turn = 0; turn < 5 && !Finished(); ++turn) {
    const LinkPhase before = phase_;
    switch (phase_) {
      case LinkPhase::Echo: next = StepEcho(now, complete); break;
      case LinkPhase::Bursts: next = StepBursts(now, complete); break;
      case LinkPhase::SysEx: next = StepSysEx(now, complete); break;
      case LinkPhase::Latency: next = StepLatency(now, complete); break;
      case LinkPhase::Done: break;
    }
    // Still the same phase: hand control back, even if it only moved on to its next burst or size.
    if (phase_ == before) break;
  }
  if (Finished()) return Clock::time_point::max();
  // More is waiting at the input: at once.
  return complete ? next : now;
}

// Keeps the latency samples measured so far, but drops an open burst or SysEx message, whose
// figures would be incomplete. CloseLatency has to run while the batch is open, and stopped has to
// be set before Finish, which derives finished from it.
void LinkTestRun::Stop() {
  if (Finished()) return;
  if (phase_ == LinkPhase::Latency && batchOpen_) CloseLatency(true);
  result_.stopped = true;
  Finish();
}

LinkTestRun::Progress LinkTestRun::CurrentProgress() const {
  switch (phase_) {
    case LinkPhase::Echo: return {phase_, batch_.Received(), options_.probes};
    case LinkPhase::Bursts:
      return {phase_, burst_ * options_.burstSize + batch_.Sent(), options_.burstRates.size() * options_.burstSize};
    case LinkPhase::SysEx: {
      // A refused size adds no step to the result, so the refusal that began the halving is
      // counted here.
      const size_t done = result_.sysex.size() + (halving_ ? 1 : 0);
      // The halving may try more sizes than the ladder has; the total then grows with the work
      // done instead of being overtaken by it.
      return {phase_, done, std::max(ladder_.size(), done + (sysexSize_ ? 1 : 0))};
    }
    case LinkPhase::Latency: return {phase_, batch_.Sent(), options_.latencySamples};
    case LinkPhase::Done: break;
  }
  return {LinkPhase::Done, 1, 1};
}

// Safe to ask during the run: before the phase closes it is computed anew from the batch, by the
// same rule as CloseLatency. The starting point of the values can therefore change between calls,
// as sent times become known; LatencyFromOutput tells which one holds.
std::vector<int64_t> LinkTestRun::LatencySamplesSoFar() const {
  if (result_.latency) return result_.latency->samplesUs;
  std::vector<int64_t> samples;
  if (phase_ != LinkPhase::Latency || !batchOpen_) return samples;
  const bool fromOutput = EveryArrivalHasSentTime();
  for (size_t k = 0; k < batch_.Sent(); ++k) {
    if (const auto ns = fromOutput ? batch_.LatencyFromSent(k) : batch_.Latency(k)) {
      samples.push_back(RoundedMicroseconds(*ns));
    }
  }
  return samples;
}

bool LinkTestRun::LatencyFromOutput() const {
  if (result_.latency) return result_.latency->fromOutput;
  return phase_ == LinkPhase::Latency && batchOpen_ && EveryArrivalHasSentTime();
}

// ---- Arrivals ----

void LinkTestRun::Take(bool& complete) {
  // TakeArrived appends, so leftovers would be counted twice.
  arrived_.clear();
  complete = path_.TakeArrived(arrived_);
  // What arrived before the run sent anything is none of its business.
  if (started_) {
    for (const IncomingEntry& e : arrived_) TakeOne(e);
  }
  arrived_.clear();
}

void LinkTestRun::TakeOne(const IncomingEntry& e) {
  if (e.sysex) {
    // While a ladder message is under way, each SysEx block is taken as part of it; check_ finds
    // out whether the bytes fit.
    if (phase_ == LinkPhase::SysEx && sysexInFlight_ && !check_.Ended()) {
      check_.Block(e.bytes.data(), e.bytes.size(), e.arrived);
    } else if (!e.bytes.empty() && e.bytes.front() == 0xF0) {
      // A foreign SysEx may come in several blocks; counting those that begin with F0 counts it
      // once.
      ++other_;
    }
    return;
  }
  if (batchOpen_) {
    if (const std::optional<uint32_t> s = DecodeSequence(e.status, e.data1, e.data2)) {
      // A number that decodes but that the batch does not accept falls through and counts as
      // other.
      if (batch_.Arrived(*s, e.arrived, e.takenIn)) return;
    }
  }
  ++other_;
}

// ---- Short messages ----

void LinkTestRun::StartBatch(size_t count, std::chrono::nanoseconds spacing, Clock::time_point now) {
  // Numbering goes on from the last batch instead of starting at 0, so a straggler carries a
  // number outside the new batch.
  batch_.Begin(nextSequence_, count);
  nextSequence_ = static_cast<uint32_t>((nextSequence_ + count) % kSequenceCount);
  batchOpen_ = true;
  batchStart_ = now;
  spacing_ = spacing;
  busy_ = 0;
  other_ = 0;
  busySince_.reset();
  retryAt_ = {};
}

// Sends what is due and says why it stopped: Done when the whole batch is out, More at the limit
// per call, Waiting with the time in next, Failed when the run has ended.
LinkTestRun::Sending LinkTestRun::SendDue(Clock::time_point now, Clock::time_point& next) {
  size_t sends = 0;
  while (batch_.Sent() < batch_.Count()) {
    if (now < retryAt_) {
      next = retryAt_;
      return Sending::Waiting;
    }
    // At 1,000 a second the spacing is 1 ms and the message at index 30 is due 30 ms after the
    // start. A burst first called again at 33 ms sends indexes 30 to 33 in one go, if the limit
    // allows, whereas latency samples would go one at a time. Spacing 0 skips all this.
    if (spacing_ > 0ns) {
      // A burst keeps its rate: a late send is followed by the next ones
      // at once. A latency sample never follows the one before closer
      // than its spacing.
      const Clock::time_point due = phase_ == LinkPhase::Latency && batch_.Sent() > 0
                                        ? *batch_.LastHandOff() + spacing_
                                        : batchStart_ + spacing_ * static_cast<int64_t>(batch_.Sent());
      if (due > now) {
        next = due;
        return Sending::Waiting;
      }
    }
    // Stops here so that the caller can take arrivals in between; a fast output would otherwise
    // keep the loop until the batch is out.
    if (sends == kSendsPerAdvance) {
      next = now;
      return Sending::More;
    }
    const ShortMessage m = EncodeSequence(batch_.SequenceOf(batch_.Sent()));
    const LinkSend sent = path_.SendShort(m.status, m.data1, m.data2);
    if (sent.code == midi::MMSYSERR_NOERROR) {
      batch_.MarkSent(sent.handOff, sent.number);
      busySince_.reset();
      ++sends;
      continue;
    }
    // The message is not marked as sent, so the next try sends the same sequence number.
    if (sent.code == midi::MIDIERR_NOTREADY) return Busy(now, next, sent) ? Sending::Waiting : Sending::Failed;
    Fail("the output refused message " + GroupedNumber(batch_.Sent() + 1) + " of the " + PhaseWhat(), sent);
    return Sending::Failed;
  }
  return Sending::Done;
}

// Shared by short messages and SysEx. The ceiling is measured from the first refusal of an
// unbroken row, as a successful send clears busySince_. Answers false when that was too long and
// the run has been ended.
bool LinkTestRun::Busy(Clock::time_point now, Clock::time_point& next, const LinkSend& send) {
  ++busy_;
  if (!busySince_) busySince_ = now;
  if (now - *busySince_ >= options_.busyCeiling) {
    Fail("the output stayed busy for " + GroupedNumber(static_cast<uint64_t>(options_.busyCeiling.count())) +
             " ms in the " + PhaseWhat(),
         send);
    return false;
  }
  retryAt_ = now + kBusyRetry;
  next = retryAt_;
  return true;
}

// Callers build their text, PhaseWhat included, before the call; after Finish the phase would be
// gone.
void LinkTestRun::Fail(const std::string& what, const LinkSend& send) {
  result_.failure = send.reason.empty() ? what : what + ": " + send.reason;
  Finish();
}

std::string LinkTestRun::PhaseWhat() const {
  switch (phase_) {
    case LinkPhase::Echo: return "echo probes";
    case LinkPhase::Bursts: return "burst " + RateText(options_.burstRates[burst_]);
    case LinkPhase::SysEx: return "SysEx ladder (" + GroupedNumber(sysexSize_.value_or(0)) + " bytes)";
    case LinkPhase::Latency: return "latency samples";
    case LinkPhase::Done: break;
  }
  return "run";
}

// Answers nothing when the batch can be closed, else the time to wait for. Each arrival pushes the
// end back: with a settle time of 500 ms, a last send at 10.0 s and a last arrival at 10.2 s, the
// wait runs to 10.7 s.
std::optional<Clock::time_point> LinkTestRun::BatchOpenUntil(Clock::time_point now, bool complete) const {
  if (batch_.AllArrived()) return std::nullopt;
  Clock::time_point last = batch_.LastHandOff().value_or(batchStart_);
  if (const auto a = batch_.LastArrival()) last = std::max(last, *a);
  const Clock::time_point until = last + options_.settle;
  // Needs complete as well: with messages still queued at the input, the silence is not proven.
  if (complete && now >= until) return std::nullopt;
  return until;
}

// ---- Echo ----

Clock::time_point LinkTestRun::StepEcho(Clock::time_point now, bool complete) {
  if (batch_.Sent() < batch_.Count()) {
    Clock::time_point next = now;
    if (SendDue(now, next) != Sending::Done) return next;
    // Fixed once, when the last probe is out; unlike the wait of a burst, arrivals do not extend
    // it.
    echoUntil_ = now + options_.probeWait;
  }
  if (!batch_.AllArrived() && !(complete && now >= echoUntil_)) return echoUntil_;
  EchoResult& echo = result_.echo;
  echo.checked = true;
  echo.probes = batch_.Sent();
  echo.echoed = batch_.Received();
  echo.other = other_;
  batchOpen_ = false;
  // Measuring on makes no sense when nothing came back or the path answers with messages of its
  // own. With some probes back and no other message, the run goes on, though the verdict is a
  // fault already.
  if (echo.echoed == 0 || echo.Answers()) {
    Finish();
    return now;
  }
  StartBursts(now);
  return now;
}

// ---- Bursts ----

void LinkTestRun::StartBursts(Clock::time_point now) {
  phase_ = LinkPhase::Bursts;
  burst_ = 0;
  if (options_.burstRates.empty()) {
    StartSysEx(now);
    return;
  }
  const uint32_t rate = options_.burstRates.front();
  // A rate becomes a gap in whole nanoseconds: 3,000 a second gives 333,333 ns. Rate 0 is kept
  // from the division and means no pacing.
  StartBatch(options_.burstSize, rate == 0 ? 0ns : std::chrono::nanoseconds(1000000000LL / rate), now);
}

Clock::time_point LinkTestRun::StepBursts(Clock::time_point now, bool complete) {
  if (batch_.Sent() < batch_.Count()) {
    Clock::time_point next = now;
    if (SendDue(now, next) != Sending::Done) return next;
  }
  if (const auto until = BatchOpenUntil(now, complete)) return *until;
  CloseBurst();
  // A burst with a fault ends the phase, and the remaining rates are not tried. CloseBurst has to
  // come first, since it reads the rate at burst_ before it moves on.
  if (result_.bursts.back().Fault() || ++burst_ >= options_.burstRates.size()) {
    StartSysEx(now);
    return now;
  }
  const uint32_t rate = options_.burstRates[burst_];
  StartBatch(options_.burstSize, rate == 0 ? 0ns : std::chrono::nanoseconds(1000000000LL / rate), now);
  return now;
}

void LinkTestRun::CloseBurst() {
  BurstResult b;
  b.offeredPerS = options_.burstRates[burst_];
  b.sent = batch_.Sent();
  b.received = batch_.Received();
  b.lost = batch_.Lost();
  b.duplicated = batch_.Duplicated();
  b.reordered = batch_.Reordered();
  b.busy = busy_;
  b.other = other_;
  b.firstLost = batch_.FirstLost();
  b.firstDuplicated = batch_.FirstDuplicated();
  b.firstReordered = batch_.FirstReordered();
  b.reorderedAfter = batch_.ReorderedAfter();
  b.sentPerS = PerSecond(b.sent, batch_.FirstHandOff(), batch_.LastHandOff());
  // Duplicates are arrivals too and lie within the measured span, so they count towards the
  // receiver's rate.
  b.achievedPerS = PerSecond(b.received + b.duplicated, batch_.FirstArrival(), batch_.LastArrival());
  result_.bursts.push_back(b);
  batchOpen_ = false;
}

// ---- SysEx ladder ----

void LinkTestRun::StartSysEx(Clock::time_point now) {
  phase_ = LinkPhase::SysEx;
  ladderNext_ = 0;
  halving_ = false;
  sysexSize_.reset();
  if (!ladder_.empty()) sysexSize_ = ladder_[ladderNext_++];
  retryAt_ = {};
  busySince_.reset();
  // A ceiling below 16 bytes leaves the ladder empty, and the phase is passed over.
  if (!sysexSize_) StartLatency(now);
}

Clock::duration LinkTestRun::StallBound(size_t size) const {
  // A DIN cable carries 3,125 bytes a second: 320 us a byte.
  const Clock::duration bound = options_.sysexStall + std::chrono::microseconds(320) * static_cast<int64_t>(size);
  // 4096 bytes add about 1.3 s to the stall time. The sum stops at 60 s, or at the stall option
  // itself if that is longer.
  return std::min<Clock::duration>(bound, std::max<Clock::duration>(options_.sysexStall, 60s));
}

// Handles one message at a time: a call either sends the next size or checks on the one under way,
// and a new size is chosen after the last has been settled.
Clock::time_point LinkTestRun::StepSysEx(Clock::time_point now, bool complete) {
  if (!sysexInFlight_) {
    if (!sysexSize_) {
      StartLatency(now);
      return now;
    }
    if (now < retryAt_) return retryAt_;
    const size_t size = *sysexSize_;
    const LinkSend sent = path_.SendSysEx(LadderMessage(size));
    switch (sent.code) {
      case midi::MMSYSERR_NOERROR:
        sysexInFlight_ = true;
        // Beginning after the send loses nothing, because arrivals are taken in Advance, not while
        // this step runs.
        check_.Begin(size);
        sysexHandOff_ = sent.handOff;
        busySince_.reset();
        return now;
      case midi::MIDIERR_NOTREADY: {
        Clock::time_point next = now;
        return Busy(now, next, sent) ? next : now;
      }
      case midi::QMIDIERR_TOOLONG:
        // The halving meets refusals at several sizes; the smallest is kept along with its reason.
        if (result_.sysexRefusedSize == 0 || size < result_.sysexRefusedSize) {
          result_.sysexRefusedSize = size;
          result_.sysexRefusal = sent.reason;
        }
        sysexSize_ = NextSysExSize(false);
        return now;
      default:
        Fail("the output refused the SysEx message of " + GroupedNumber(size) + " bytes", sent);
        return now;
    }
  }
  if (check_.Ended()) {
    CloseSysEx(std::chrono::duration_cast<std::chrono::microseconds>(*check_.LastArrival() - sysexHandOff_));
  } else {
    // The wait restarts with each block, so a slow message that keeps coming is not cut off.
    const Clock::time_point last = std::max(sysexHandOff_, check_.LastArrival().value_or(sysexHandOff_));
    const Clock::time_point until = last + StallBound(check_.Size());
    if (!(complete && now >= until)) return until;
    CloseSysEx(std::chrono::duration_cast<std::chrono::microseconds>(now - sysexHandOff_));
  }
  // A damaged or unfinished message ends the ladder; only a refusal before sending leads to
  // smaller sizes.
  if (!result_.sysex.back().whole) {
    sysexSize_.reset();
    StartLatency(now);
    return now;
  }
  sysexSize_ = NextSysExSize(true);
  return now;
}

void LinkTestRun::CloseSysEx(std::chrono::microseconds took) {
  SysExStep step;
  step.size = check_.Size();
  step.whole = check_.Whole();
  step.receivedBytes = check_.ReceivedBytes();
  // When the bytes that came were right but too few, the first missing one is the difference: 100
  // good bytes of 256 give offset 100.
  if (!step.whole) step.firstDifference = check_.FirstDifference().value_or(step.receivedBytes);
  step.took = took;
  result_.sysex.push_back(step);
  sysexInFlight_ = false;
}

// Climbs the ladder until a size is refused, then halves the gap between the largest carried and
// the smallest refused. With 4096 carried and 16384 refused it tries 10240; if that is carried,
// 13312 follows. It ends when the two are 1 apart. sysexSize_ must hold the size just tried.
std::optional<size_t> LinkTestRun::NextSysExSize(bool lastWhole) {
  const size_t size = *sysexSize_;
  if (lastWhole) {
    result_.sysexLargest = std::max(result_.sysexLargest, size);
    if (halving_) sizeBelow_ = size;
  } else {
    if (!halving_) {
      halving_ = true;
      sizeBelow_ = result_.sysexLargest;
    }
    sizeAbove_ = size;
  }
  if (halving_) {
    // Refused at the first size, there is no carried size to search up from.
    if (sizeBelow_ == 0 || sizeAbove_ - sizeBelow_ <= 1) return std::nullopt;
    return sizeBelow_ + (sizeAbove_ - sizeBelow_) / 2;
  }
  if (ladderNext_ >= ladder_.size()) return std::nullopt;
  return ladder_[ladderNext_++];
}

// ---- Latency ----

void LinkTestRun::StartLatency(Clock::time_point now) {
  phase_ = LinkPhase::Latency;
  if (options_.latencySamples == 0) {
    Finish();
    return;
  }
  // A spacing of 0 would mean no pacing to SendDue, so it is raised to 1 ns and each sample still
  // waits for the one before.
  StartBatch(options_.latencySamples, std::max<std::chrono::nanoseconds>(options_.latencySpacing, 1ns), now);
  sentTimesKnown_ = 0;
}

Clock::time_point LinkTestRun::StepLatency(Clock::time_point now, bool complete) {
  // Asked at every step: the output remembers its last few thousand
  // messages only.
  AskSentTimes();
  if (batch_.Sent() < batch_.Count()) {
    Clock::time_point next = now;
    if (SendDue(now, next) != Sending::Done) return next;
  }
  if (const auto until = BatchOpenUntil(now, complete)) return *until;
  CloseLatency(false);
  Finish();
  return now;
}

// Everything below sentTimesKnown_ is settled and not asked again. If samples 0, 1 and 3 have
// their times and 2 does not, it stays at 2, and the next call starts there. A sample numbered 0
// counts as settled, since no time will come for it.
void LinkTestRun::AskSentTimes() {
  bool gap = false;  // a sample before this one still waits for its time
  for (size_t k = sentTimesKnown_; k < batch_.Sent(); ++k) {
    if (!batch_.HasSentAt(k) && batch_.NumberOf(k) != 0) {
      if (const std::optional<Clock::time_point> at = path_.SentAt(batch_.NumberOf(k))) batch_.SetSentAt(k, *at);
    }
    const bool settled = batch_.HasSentAt(k) || batch_.NumberOf(k) == 0;
    if (!settled) gap = true;
    if (!gap) sentTimesKnown_ = k + 1;
  }
}

// One arrival without a sent time makes all of them fall back to the hand-off, so that a list
// never mixes two starting points. Samples that have not come back do not matter, and without an
// arrival the answer is false.
bool LinkTestRun::EveryArrivalHasSentTime() const {
  bool any = false;
  for (size_t k = 0; k < batch_.Sent(); ++k) {
    if (!batch_.Latency(k)) continue;
    if (!batch_.HasSentAt(k)) return false;
    any = true;
  }
  return any;
}

void LinkTestRun::CloseLatency(bool stopped) {
  // Asks once more, as times may have become known since the step began.
  AskSentTimes();
  LatencyResult l;
  l.sent = batch_.Sent();
  l.spacing = options_.latencySpacing;
  l.fromOutput = EveryArrivalHasSentTime();
  for (size_t k = 0; k < batch_.Sent(); ++k) {
    const auto handOff = batch_.Latency(k);
    if (!handOff) continue;
    if (l.fromOutput) {
      l.samplesUs.push_back(RoundedMicroseconds(*batch_.LatencyFromSent(k)));
      // Pushed in the same pass as the value above, which keeps both lists aligned by index.
      l.handOffSamplesUs.push_back(RoundedMicroseconds(*handOff));
    } else {
      l.samplesUs.push_back(RoundedMicroseconds(*handOff));
    }
  }
  l.handOffStats = SummarizeLatency(l.handOffSamplesUs);
  // Cut short, what has not come back is still on its way.
  l.lost = stopped ? 0 : batch_.Lost();
  l.firstLost = stopped ? 0 : batch_.FirstLost();
  l.duplicated = batch_.Duplicated();
  l.firstDuplicated = batch_.FirstDuplicated();
  l.reordered = batch_.Reordered();
  l.firstReordered = batch_.FirstReordered();
  l.reorderedAfter = batch_.ReorderedAfter();
  l.stats = SummarizeLatency(l.samplesUs);
  result_.latency = std::move(l);
  batchOpen_ = false;
}

// The one way into Done, for a full run, a failure and a stop alike. Clearing both flags keeps
// later arrivals out of the batch and the SysEx check.
void LinkTestRun::Finish() {
  phase_ = LinkPhase::Done;
  batchOpen_ = false;
  sysexInFlight_ = false;
  result_.finished = !result_.stopped;
}

}  // namespace quillon::linktest
