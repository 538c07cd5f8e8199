/*
 * Counts verify verdicts into one summary line, steps a sweep's value, and turns incoming short
 * messages into a learned control and the row text for it. In the learner, Feed first settles a
 * controller held for its fine part, then passes the message to Step, which asks the parameter
 * decoder before it looks at plain controllers. What is still held comes out through Expire, once
 * the time given by NextDeadline is reached. DescribeLearned then maps the result to a send type,
 * number text and message, relative to the base channel.
 */
#include "verify/bench_core.h"

#include "midi/midi_bytes.h"

namespace quillon {

std::string VerifySummaryText(const std::vector<VerifyRowResult>& results) {
  int passed = 0, failed = 0, silent = 0;
  for (const VerifyRowResult& r : results) {
    switch (r.verdict) {
      case Verdict::Pass: ++passed; break;
      case Verdict::Fail: ++failed; break;
      case Verdict::NoAnswer: ++silent; break;
    }
  }
  return "Verify Table: " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
         std::to_string(silent) + " without answer";
}

// The first call gives the starting 0 without stepping. The direction turns on reaching an end, so
// neither end is repeated: a maximum of 2 gives 0, 1, 2, 1, 0, 1.
int32_t SweepSequence::Next() {
  if (!started_) {
    started_ = true;
    return value_;
  }
  // Without this return the value would step to 1, miss the turning point at 0 and keep climbing.
  if (maximum_ == 0) return 0;
  if (up_) {
    if (++value_ == maximum_) up_ = false;
  } else {
    if (--value_ == 0) up_ = true;
  }
  return value_;
}

LearnedControl ControlLearner::FromDecoded(const DecodedParameter& p) {
  LearnedControl c;
  c.kind = p.kind == ParameterKind::kRpn ? LearnedControl::Rpn : LearnedControl::Nrpn;
  c.port = p.port;
  c.channel = p.channel;
  c.number = p.number;
  c.value = p.value;
  c.fourteenBit = p.has14bit;
  return c;
}

namespace {

// The wait is over exactly at the deadline NextDeadline reports, so a timer firing then finds it
// ended. A negative wait, from a clock set back, also counts as ended, or the controller would be
// held until the clock caught up.
bool WaitEnded(MonitorClock::time_point since, MonitorClock::time_point now) {
  const auto waited = now - since;
  return waited >= ParameterDecoder::kLsbWait || waited < MonitorClock::duration::zero();
}

}  // namespace

std::optional<LearnedControl> ControlLearner::Feed(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                                   MonitorClock::time_point when) {
  // A controller waiting for its fine part: this message is the fine part,
  // or comes after the controller, which then counts as 7 bits.
  std::optional<LearnedControl> waited;
  if (coarse_) {
    waited = coarse_;
    coarse_.reset();
    // The held value becomes the upper 7 bits: controller 1 at 64, then 33 at 5, gives 64 * 128 +
    // 5 = 8197. The fine part is used up here and does not reach the decoder.
    if ((status & 0xF0) == 0xB0 && port == waited->port && (status & 0x0F) == waited->channel &&
        (data1 & 0x7F) == waited->number + 32 && !WaitEnded(coarseSince_, when)) {
      waited->value = waited->value << 7 | (data2 & 0x7F);
      waited->fourteenBit = true;
      return waited;
    }
  }
  // The message still goes through Step when a held controller is about to be returned, so that
  // selections and the decoder stay current. One call gives one result, and the earlier controller
  // wins; a new one that needs a fine part stays held in coarse_.
  std::optional<LearnedControl> learned = Step(port, status, data1, data2, when);
  return waited ? waited : learned;
}

std::optional<MonitorClock::time_point> ControlLearner::NextDeadline() const {
  std::optional<MonitorClock::time_point> next = decoder_.NextDeadline();
  // Both the decoder and the held controller may be waiting; the earlier deadline counts.
  if (coarse_ && (!next || coarseSince_ + ParameterDecoder::kLsbWait < *next)) {
    next = coarseSince_ + ParameterDecoder::kLsbWait;
  }
  return next;
}

std::optional<LearnedControl> ControlLearner::Step(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                                   MonitorClock::time_point when) {
  // The decoder gets the message before the Control Change test below, since a message of another
  // kind can also release a waiting data entry.
  const ParameterStep step = decoder_.Feed(port, status, data1, data2, when);
  // A data entry released by this message came first.
  if (!step.released.empty()) return FromDecoded(step.released.front());
  if (step.completed) return FromDecoded(*step.completed);
  if ((status & 0xF0) != 0xB0) return std::nullopt;

  const int channel = status & 0x0F;
  Selection& s = selections_[port * 16 + channel];
  auto select = [&s](int kind, bool msb, int byte) {
    // Changing between RPN and NRPN clears both halves, so a 101 followed by a 98 never makes a
    // complete selection.
    if (s.kind != kind) s = Selection{kind, -1, -1};
    (msb ? s.msb : s.lsb) = byte;
  };
  switch (data1) {
    case 101: select(0, true, data2); return std::nullopt;
    case 100: select(0, false, data2); return std::nullopt;
    case 99: select(1, true, data2); return std::nullopt;
    case 98: select(1, false, data2); return std::nullopt;
    case 6:
    case 38:
      // After a selection the decoder completes the setting.
      if (s.Complete()) return std::nullopt;
      // With no complete selection, or after the RPN null selection 127/127, a data entry is
      // treated as an ordinary controller.
      break;
    default:
      break;
  }
  LearnedControl c;
  c.port = port;
  c.channel = channel;
  c.number = data1 & 0x7F;
  c.value = data2 & 0x7F;
  if (midi::HasFinePartController(c.number)) {
    coarse_ = c;
    coarseSince_ = when;
    return std::nullopt;
  }
  return c;
}

std::optional<LearnedControl> ControlLearner::Expire(MonitorClock::time_point now) {
  if (coarse_ && WaitEnded(coarseSince_, now)) {
    std::optional<LearnedControl> waited = coarse_;
    coarse_.reset();
    return waited;
  }
  const std::vector<DecodedParameter> released = decoder_.Expire(now);
  if (released.empty()) return std::nullopt;
  return FromDecoded(released.front());
}

namespace {

std::string Hex2(int byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(byte >> 4) & 0xF], kDigits[byte & 0xF]};
}

}  // namespace

LearnedRow DescribeLearned(const LearnedControl& c, int baseChannel) {
  LearnedRow row;
  const std::string value = std::to_string(c.value);
  const std::string channel = "channel " + std::to_string(c.channel + 1);
  const std::string base = std::to_string(baseChannel + 1);
  if (c.kind == LearnedControl::Controller) {
    row.number = std::to_string(c.number);
    if (c.fourteenBit) {
      row.type = st_cc14;
      row.message = c.channel == baseChannel
                        ? "Learned CC14 " + row.number + " = " + value + " (" + channel + ")."
                        : "Learned CC14 " + row.number + " = " + value + " on " + channel +
                              ", not the base channel " + base + ": taken as CC14.";
      return row;
    }
    // Adding 16 keeps the difference from going negative, so channels wrap: base 14 and channel 1
    // give (1 - 14 + 16) % 16 = 3, which is CC+3.
    const int offset = (c.channel - baseChannel + 16) % 16;
    if (offset > 3) {
      row.type = st_cc;
      row.message = "Learned CC " + row.number + " = " + value + " on " + channel + ", not the base channel " + base +
                    " or up to 3 above it: taken as CC.";
      return row;
    }
    // The cast relies on CC to CC+3 being the send types numbered 0 to 3.
    row.type = static_cast<t_send_type>(offset);
  } else {
    if (c.kind == LearnedControl::Rpn) {
      row.type = c.fourteenBit ? st_rpn14 : st_rpn;
    } else {
      row.type = c.fourteenBit ? st_nrpn14 : st_nrpn;
    }
    // The two 7-bit halves are written as separate hex bytes: parameter 1000 is 7 * 128 + 104, so
    // the text is $0768.
    row.number = std::string("$").append(Hex2(c.number >> 7)).append(Hex2(c.number & 0x7F));
  }
  row.message = "Learned " + std::string(kSendTypeTexts[row.type]) + " " + row.number + " = " + value + " (" +
                channel + ").";
  return row;
}

}  // namespace quillon
