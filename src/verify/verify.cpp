/*
 * Turns the messages a row sent into one expected answer and judges what the inputs bring against
 * it. RecordingFanOut collects the sent messages, ExpectedAnswerOf reduces them to a controller or
 * parameter and a value, and AnswerMatcher compares. For each row the order is Begin, Feed for the
 * arriving events, then Poll until it gives an outcome. Feed stores only what Classify recognises
 * as an answer; the verdict is formed in Poll, so the events may be fed out of arrival order.
 */
#include "verify/verify.h"

#include <array>

#include "midi/device_reports.h"
#include "midi/midi_bytes.h"
#include "reports/verify_report.h"

namespace quillon {

namespace {

// Limits the text of a malformed report: 12 bytes are shown whole, a 13th is replaced by " ...".
constexpr size_t kShownReportBytes = 12;

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < kShownReportBytes; ++i) {
    if (i > 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  if (bytes.size() > kShownReportBytes) text += " ...";
  return text;
}

bool IsControlChange(uint8_t status) { return (status & 0xF0) == 0xB0; }

}  // namespace

// --- What a row sent ---

void RecordingFanOut::Clear() {
  // lastHandOff_ keeps its old time, so LastHandOff() belongs to the present row only once
  // Messages() is no longer empty.
  messages_.clear();
  lastIndex_ = -1;
  currentKept_ = false;
}

std::optional<std::string> RecordingFanOut::Send(int index, uint8_t status, uint8_t data1, uint8_t data2) {
  // The fan-out visits the ticked outputs from the highest index down for
  // each message: an index that does not fall starts the next message.
  if (index >= lastIndex_) currentKept_ = false;
  // With outputs 2 and 0 ticked the indices run 2, 0, 2, 0: the second 2 is not below 0 and starts
  // a message. With a single output every call starts one.
  lastIndex_ = index;
  // Taken before the call, so that time spent inside the driver counts towards the latency.
  const VerifyClock::time_point handOff = VerifyClock::now();
  std::optional<std::string> refusal = inner_.Send(index, status, data1, data2);
  // A refusal leaves currentKept_ false, so the next output that takes the same message can still
  // record it.
  if (!refusal && !currentKept_) {
    messages_.push_back({status, data1, data2});
    currentKept_ = true;
    lastHandOff_ = handOff;
  }
  return refusal;
}

// Walks the messages in order with one selection state per channel, as a receiver would. Each
// Control Change replaces the expectation before it, except a closing RPN null, so the last one
// decides.
std::optional<ExpectedAnswer> ExpectedAnswerOf(const std::vector<SentMessage>& sent) {
  struct Channel {
    ExpectedAnswer::Kind kind = ExpectedAnswer::Controller;  // Controller: nothing selected
    uint8_t msb = 0x7F, lsb = 0x7F;
    std::optional<uint8_t> dataEntry;
  };
  std::array<Channel, 16> channels{};
  std::optional<ExpectedAnswer> expected;
  const SentMessage* previous = nullptr;
  for (const SentMessage& m : sent) {
    // The message directly ahead, whatever its type: a note between controller n and n + 32 breaks
    // the 14-bit pair.
    const SentMessage* before = previous;
    previous = &m;
    if (!IsControlChange(m.status)) continue;
    Channel& ch = channels[m.status & 0x0F];
    const uint8_t number = m.data1 & 0x7F;
    const uint8_t value = m.data2 & 0x7F;
    auto select = [&](ExpectedAnswer::Kind kind, bool isMsb) {
      // Going from RPN to NRPN or back forgets both halves, so a parameter is not put together
      // from one half of each kind.
      if (ch.kind != kind) {
        ch.kind = kind;
        ch.msb = ch.lsb = 0x7F;
      }
      (isMsb ? ch.msb : ch.lsb) = value;
      // A data entry belongs to the parameter selected when it came; a later 38 must not join it
      // to another one.
      ch.dataEntry.reset();
    };
    // Worked out before this message takes effect. 127/127 is the null parameter and counts as
    // nothing selected.
    const bool selected = ch.kind != ExpectedAnswer::Controller && !(ch.msb == 0x7F && ch.lsb == 0x7F);
    ExpectedAnswer e;
    e.status = m.status;
    e.controller = number;
    e.value = value;
    if ((number == 101 || number == 100) && value == 127 && expected && expected->kind != ExpectedAnswer::Controller) {
      // The RPN null after a setting closes it: the setting's answer stays
      // the one expected.
      select(ExpectedAnswer::Rpn, number == 101);
      continue;
    }
    // A selection changes the channel state but leaves e a plain controller, so a row that ends
    // here waits for the echo of this very message.
    if (number == 101 || number == 100) {
      select(ExpectedAnswer::Rpn, number == 101);
    } else if (number == 99 || number == 98) {
      select(ExpectedAnswer::Nrpn, number == 99);
    } else if (selected && number == 6) {
      ch.dataEntry = value;
      e.kind = ch.kind;
      e.paramMsb = ch.msb;
      e.paramLsb = ch.lsb;
    } else if (selected && number == 38 && ch.dataEntry) {
      e.kind = ch.kind;
      e.paramMsb = ch.msb;
      e.paramLsb = ch.lsb;
      e.fourteenBit = true;
      // Data entry 64 followed by 38 = 1 gives 64 * 128 + 1 = 8193.
      e.value = static_cast<uint32_t>(*ch.dataEntry) << 7 | value;
    } else if (const int coarse = number - 32; midi::HasFinePartController(coarse) && before != nullptr &&
                                               before->status == m.status && (before->data1 & 0x7F) == coarse) {
      // The fine part right after its controller: one 14-bit value.
      e.controller = static_cast<uint8_t>(coarse);
      e.fourteenBit = true;
      // Controller 7 = 100 followed by 39 = 5 gives 100 * 128 + 5 = 12805, expected under
      // controller 7.
      e.value = static_cast<uint32_t>(before->data2 & 0x7F) << 7 | value;
    }
    expected = e;
  }
  return expected;
}

std::string_view VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass: return ReportVerdictShortText(ReportVerdict::Passed);
    case Verdict::Fail: return ReportVerdictShortText(ReportVerdict::Failed);
    case Verdict::NoAnswer: return ReportVerdictShortText(ReportVerdict::NoAnswer);
  }
  return "";
}

// --- Matching answers ---

bool AnswerMatcher::Begin(const std::vector<SentMessage>& sent, VerifyClock::time_point sendStarted) {
  // Closed first, so that a false return does not leave the previous row open. timing_ is not
  // reset: a settle time given to SetSettle holds for later rows too.
  open_ = false;
  const std::optional<ExpectedAnswer> expected = ExpectedAnswerOf(sent);
  if (!expected) return false;
  expected_ = *expected;
  start_ = sendStarted;
  answers_.clear();
  overflow_ = 0;
  intermediateSkipped_ = false;
  selections_.clear();
  open_ = true;
  return true;
}

void AnswerMatcher::Feed(const IncomingEvent& event) {
  if (!open_ || event.arrival < start_ || event.bytes.empty()) return;
  // With the default timing events count up to 600 ms after the start; those past the time-out can
  // only become a late answer.
  if (event.arrival > start_ + timing_.timeout + timing_.lateGrace) return;
  // After the settle time of the first answer the row is complete.
  if (const Answer* first = FirstInWindow(); first != nullptr && event.arrival > first->arrival + timing_.settle) {
    return;
  }
  // Classify runs before the limit is checked because it also tracks selections, and so that
  // overflow_ counts answers only, not other traffic.
  std::optional<Answer> answer = Classify(event);
  if (!answer) return;
  if (answers_.size() >= kMaxAnswers) {
    ++overflow_;
    return;
  }
  answers_.push_back(std::move(*answer));
}

// Besides sorting the event it updates intermediateSkipped_ and the input's selection, so each
// event must pass through once and in the order its input sent it.
std::optional<AnswerMatcher::Answer> AnswerMatcher::Classify(const IncomingEvent& event) {
  const std::vector<uint8_t>& b = event.bytes;
  if (b[0] == 0xF0) {
    const std::optional<midi::DeviceReport> report = midi::ReadDeviceReport(b.data(), b.size());
    if (!report) return std::nullopt;
    switch (report->kind) {
      case midi::DeviceReport::Value:
        // A 14-bit row is answered twice by the device: first for the data
        // entry alone, then for the whole value.
        if (expected_.fourteenBit && !intermediateSkipped_ && report->value == expected_.value >> 7) {
          // Skipped once only. For 8193 a report of 64 is passed over, but a second 64 is an
          // answer and fails. For 0 both reports read 0, and the second is the one that passes.
          intermediateSkipped_ = true;
          return std::nullopt;
        }
        return Answer{Answer::Value, report->value, midi::ValueReportText(report->value), event.arrival};
      case midi::DeviceReport::Error:
        return Answer{Answer::Error, report->flags, midi::ErrorReportText(report->flags), event.arrival};
      case midi::DeviceReport::Malformed:
        return Answer{Answer::Malformed, 0, "Malformed report: " + HexOf(b), event.arrival};
    }
    return std::nullopt;
  }

  // The echo of the row's controller.
  if (b.size() < 3 || b[0] != expected_.status) return std::nullopt;
  const uint8_t number = b[1] & 0x7F;
  const uint8_t value = b[2] & 0x7F;
  auto echo = [&](uint32_t v) {
    return Answer{Answer::Echo, v, "Echo: <" + std::to_string(v) + ">", event.arrival};
  };
  // Kept per input, so that messages interleaved from two inputs do not complete each other's
  // pairs.
  Selection& sel = selections_[event.port];
  if (expected_.kind == ExpectedAnswer::Controller) {
    if (!expected_.fourteenBit) {
      if (number == expected_.controller) return echo(value);
      return std::nullopt;
    }
    // The controller's echo, then its fine part's right after it.
    const std::optional<uint8_t> coarse = sel.coarse;
    // Any further controller on this channel and input drops the waiting coarse part: 7, 39 is an
    // echo, but 7, 10, 39 is not.
    sel.coarse.reset();
    if (number == expected_.controller) sel.coarse = value;
    if (number == expected_.controller + 32 && coarse) return echo(static_cast<uint32_t>(*coarse) << 7 | value);
    return std::nullopt;
  }
  const uint8_t wanted = expected_.kind == ExpectedAnswer::Rpn ? 1 : 2;
  auto select = [&](uint8_t kind, bool isMsb) {
    if (sel.kind != kind) {
      sel.kind = kind;
      sel.msb = sel.lsb = 0x7F;
    }
    (isMsb ? sel.msb : sel.lsb) = value;
    sel.dataEntry.reset();
  };
  // Compares the selection as it stood before this message; only the data entry cases below use
  // it.
  const bool ours = sel.kind == wanted && sel.msb == expected_.paramMsb && sel.lsb == expected_.paramLsb;
  switch (number) {
    case 101: select(1, true); return std::nullopt;
    case 100: select(1, false); return std::nullopt;
    case 99: select(2, true); return std::nullopt;
    case 98: select(2, false); return std::nullopt;
    case 6:
      if (!ours) return std::nullopt;
      if (!expected_.fourteenBit) return echo(value);
      // The upper 7 bits alone are no answer to a 14-bit row; they wait for controller 38.
      sel.dataEntry = value;
      return std::nullopt;
    case 38:
      if (!ours || !expected_.fourteenBit || !sel.dataEntry) return std::nullopt;
      return echo(static_cast<uint32_t>(*sel.dataEntry) << 7 | value);
    default:
      return std::nullopt;
  }
}

// Searches by arrival time, not by position, since events may be fed out of order. The pointer
// leads into answers_ and is invalid after the next push_back.
const AnswerMatcher::Answer* AnswerMatcher::FirstInWindow() const {
  const Answer* first = nullptr;
  for (const Answer& a : answers_) {
    if (a.arrival > start_ + timing_.timeout) continue;
    if (first == nullptr || a.arrival < first->arrival) first = &a;
  }
  return first;
}

std::optional<VerifyClock::time_point> AnswerMatcher::FirstAnswerAt() const {
  if (!open_) return std::nullopt;
  if (const Answer* first = FirstInWindow()) return first->arrival;
  return std::nullopt;
}

bool AnswerMatcher::FirstAnswerIsEcho() const {
  const Answer* first = open_ ? FirstInWindow() : nullptr;
  return first != nullptr && first->kind == Answer::Echo;
}

// An answer at 50 ms with 10 ms of settle time completes the row at 60 ms; without one the
// defaults give 600 ms. The time can move earlier when an answer is fed, so ask again after Feed.
VerifyClock::time_point AnswerMatcher::CompletesAt() const {
  if (const Answer* first = FirstInWindow()) return first->arrival + timing_.settle;
  return start_ + timing_.timeout + timing_.lateGrace;
}

std::optional<VerifyOutcome> AnswerMatcher::Poll(VerifyClock::time_point now) {
  if (!open_ || now < CompletesAt()) return std::nullopt;
  open_ = false;
  VerifyOutcome outcome;
  const Answer* first = FirstInWindow();
  if (first == nullptr) {
    // All answers kept here came after the time-out; the earliest is shown.
    const Answer* late = nullptr;
    for (const Answer& a : answers_) {
      if (late == nullptr || a.arrival < late->arrival) late = &a;
    }
    outcome.verdict = Verdict::NoAnswer;
    if (late != nullptr) outcome.answer = "late: " + late->text;
    return outcome;
  }

  // A report and an echo agree when their numbers do, and two errors when their flags do.
  // Malformed reports agree with nothing, not even each other.
  auto sameSay = [](const Answer& a, const Answer& b) {
    const bool aValue = a.kind == Answer::Value || a.kind == Answer::Echo;
    const bool bValue = b.kind == Answer::Value || b.kind == Answer::Echo;
    if (aValue && bValue) return a.number == b.number;
    return a.kind == Answer::Error && b.kind == Answer::Error && a.number == b.number;
  };
  const Answer* conflict = nullptr;
  for (const Answer& a : answers_) {
    // The settle limit is checked again because Feed used the first answer known then: with 55 ms
    // fed first, 64 ms was accepted, but a later fed 50 ms moves the limit to 60 ms.
    if (&a == first || a.arrival < first->arrival || a.arrival > first->arrival + timing_.settle) continue;
    ++outcome.answers;
    if (conflict == nullptr && !sameSay(a, *first)) conflict = &a;
  }
  ++outcome.answers;
  outcome.answer = first->text;
  if (first->kind == Answer::Error) outcome.errorFlags = static_cast<uint8_t>(first->number);

  // Conflict comes before the comparison with the expected value: 64 then 65 fails even when 64
  // was sent.
  if (conflict != nullptr) {
    outcome.verdict = Verdict::Fail;
    outcome.answer += " / " + conflict->text;
  } else if (overflow_ > 0) {
    // More answers than are kept: whatever the kept ones say, the row
    // cannot be told to have taken its value.
    outcome.verdict = Verdict::Fail;
    outcome.answer += " / " + std::to_string(overflow_) + " more answers";
  } else if ((first->kind == Answer::Value || first->kind == Answer::Echo) && first->number == expected_.value) {
    outcome.verdict = Verdict::Pass;
  } else {
    // A wrong value, an error report or a malformed report, with nothing contradicting it.
    outcome.verdict = Verdict::Fail;
  }
  return outcome;
}

}  // namespace quillon
