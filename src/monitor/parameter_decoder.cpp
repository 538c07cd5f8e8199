/*
 * Turns controller messages into decoded parameter values, with one ChannelState per port and
 * channel. Feed first releases the values whose wait has ended, then updates the state of the
 * message's channel, which may complete a value. A state's waiting flag and its key in waiting_
 * must change together: Feed sets them for controller 6, and Feed or Release clears them. Expire
 * and TakeWaiting empty the same list from outside a message.
 */
#include "monitor/parameter_decoder.h"

#include <algorithm>
#include <cstdio>

namespace quillon {

namespace {

constexpr uint8_t kRpnMsb = 101, kRpnLsb = 100, kNrpnMsb = 99, kNrpnLsb = 98;
constexpr uint8_t kDataEntryMsb = 6, kDataEntryLsb = 38;

}  // namespace

std::string FormatParameterLine(const DecodedParameter& p) {
  char text[96];
  const char* kind = p.kind == ParameterKind::kRpn ? "RPN" : "NRPN";
  if (p.has14bit) {
    std::snprintf(text, sizeof text, "[#%d] %s $%.2X%.2X (%d) = %d ($%.4X), channel %d", p.port, kind, p.numberMsb(),
                  p.numberLsb(), p.number, p.value, static_cast<unsigned>(p.value), p.channel + 1);
  } else {
    std::snprintf(text, sizeof text, "[#%d] %s $%.2X%.2X (%d) = %d, channel %d", p.port, kind, p.numberMsb(),
                  p.numberLsb(), p.number, p.value, p.channel + 1);
  }
  return text;
}

ParameterStep ParameterDecoder::Feed(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                     MonitorClock::time_point when) {
  ParameterStep step;
  // This runs before the message is looked at, so a late controller 38 finds its value already
  // released. In the waiting mode, a 6 at 0 ms and a 38 at 60 ms put the 7-bit value in released
  // and the 14-bit one in completed.
  if (!waiting_.empty()) step.released = Expire(when);
  // System messages have no channel and leave every channel as it is.
  if (port < 0 || status < 0x80 || status >= 0xF0) return step;
  const int channel = status & 0x0F;
  const uint32_t key = Key(port, channel);

  if ((status & 0xF0) != 0xB0) {
    if (!waiting_.empty()) {
      // Looks up without inserting, so that notes and other messages make no state for a channel
      // without controllers.
      const auto it = channels_.find(key);
      if (it != channels_.end() && it->second.waiting) Release(key, it->second, step.released);
    }
    return step;
  }

  ChannelState& s = channels_[key];
  // Must come before the switch: a new selection or a second controller 6 would overwrite the
  // number or value that Release reads from the state.
  if (s.waiting && data1 != kDataEntryLsb) Release(key, s, step.released);
  const bool selected = s.msb >= 0 && s.lsb >= 0 && !(s.kind == ParameterKind::kRpn && s.msb == 127 && s.lsb == 127);
  const int byte = data2 & 0x7F;
  switch (data1) {
    case kRpnMsb: Select(s, ParameterKind::kRpn, true, byte); break;
    case kRpnLsb: Select(s, ParameterKind::kRpn, false, byte); break;
    case kNrpnMsb: Select(s, ParameterKind::kNrpn, true, byte); break;
    case kNrpnLsb: Select(s, ParameterKind::kNrpn, false, byte); break;
    case kDataEntryMsb:
      if (selected) {
        s.valueMsb = byte;
        if (!waitForLsb_) {
          step.completed = Make(s, port, channel, byte, false);
          break;
        }
        s.waiting = true;
        s.since = when;
        waiting_.push_back(key);
      }
      break;
    case kDataEntryLsb:
      if (selected && s.valueMsb >= 0) {
        if (s.waiting) {
          s.waiting = false;
          waiting_.erase(std::find(waiting_.begin(), waiting_.end(), key));
        }
        // valueMsb 64 and byte 64 give 64 * 128 + 64 = 8256. valueMsb stays set, so another 38
        // completes a value again.
        step.completed = Make(s, port, channel, s.valueMsb << 7 | byte, true);
      }
      break;
    default: break;
  }
  return step;
}

std::vector<DecodedParameter> ParameterDecoder::Expire(MonitorClock::time_point now) {
  std::vector<DecodedParameter> released;
  for (size_t i = 0; i < waiting_.size();) {
    ChannelState& s = channels_[waiting_[i]];
    const auto waited = now - s.since;
    if (waited >= kLsbWait || waited < MonitorClock::duration::zero()) {
      Release(waiting_[i], s, released);  // removes waiting_[i]
    } else {
      ++i;
    }
  }
  return released;
}

std::vector<DecodedParameter> ParameterDecoder::TakeWaiting() {
  std::vector<DecodedParameter> released;
  while (!waiting_.empty()) Release(waiting_.front(), channels_[waiting_.front()], released);
  return released;
}

// Looks at every waiting value instead of taking the first, because a clock set back can give a
// later entry an earlier time.
std::optional<MonitorClock::time_point> ParameterDecoder::NextDeadline() const {
  std::optional<MonitorClock::time_point> next;
  for (const uint32_t key : waiting_) {
    const auto deadline = channels_.at(key).since + kLsbWait;
    if (!next || deadline < *next) next = deadline;
  }
  return next;
}

void ParameterDecoder::Reset() {
  channels_.clear();
  waiting_.clear();
}

void ParameterDecoder::Select(ChannelState& s, ParameterKind kind, bool isMsb, int byte) {
  if (s.kind != kind) {
    s.kind = kind;
    // Halves of different kinds never combine: after 101 and then 98, the number is incomplete
    // until 99 arrives.
    s.msb = s.lsb = -1;
  }
  (isMsb ? s.msb : s.lsb) = byte;
  // A value belongs to the parameter it was set for.
  s.valueMsb = -1;
}

DecodedParameter ParameterDecoder::Make(const ChannelState& s, int port, int channel, int value, bool has14bit) const {
  // Halves 7 and 104 give 7 * 128 + 104 = 1000.
  return DecodedParameter{s.kind, port, channel, s.msb << 7 | s.lsb, value, has14bit};
}

// The key is taken by value because callers pass an element of waiting_, which the erase below
// removes or overwrites.
void ParameterDecoder::Release(uint32_t key, ChannelState& s, std::vector<DecodedParameter>& out) {
  out.push_back(Make(s, static_cast<int>(key >> 4), static_cast<int>(key & 0x0F), s.valueMsb, false));
  s.waiting = false;
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), key));
}

}  // namespace quillon
