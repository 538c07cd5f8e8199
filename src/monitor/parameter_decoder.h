#pragma once

// Recognising RPN and NRPN settings in a stream of short messages, so that
// the monitor can add one decoded line after the raw controller lines:
//
//   controllers 101, 100 (RPN) or 99, 98 (NRPN) select the parameter (MSB,
//   LSB; either order), controller 6 sets its value, an optional
//   controller 38 right after it adds the value's lower 7 bits.
//
//   "[#0] NRPN $0768 (1000) = 64, channel 1"
//   "[#0] RPN $0000 (0) = 8256 ($2040), channel 1"   (with controller 38)
//
// Each port and channel keeps its own selection. The selection stays until
// another one replaces it or the RPN null (101 = 127, 100 = 127) clears it,
// so every further controller 6 (and 38) gives another line, as it sets
// the parameter again on a device. NRPN 127/127 is an ordinary number.
// A 38 counts only after a 6 of the same selection; data increment and
// decrement (96, 97) are not decoded.
//
// Controller 38 belongs to the 6 before it. The decoder works in one of
// two ways:
//   - at once (the monitor's): controller 6 completes the value with its 7
//     bits, and a 38 that follows on the same port and channel completes it
//     again with the 14-bit value, so a 14-bit setting shows as two lines.
//     Nothing waits, so no decoded line can come later than the message
//     that completed it.
//   - waiting for the fine part (Learn's, which must tell a 14-bit setting
//     from a 7-bit one): a value completed by 6 waits briefly (kLsbWait)
//     for its 38:
//       - a 38 within the wait completes it: one line with the 14-bit value;
//       - any other message on the same port and channel, or the end of
//         the wait, releases it with the 7-bit value;
//       - a 38 that comes later still gives the 14-bit value (it changes
//         the device's value), after the 7-bit one.
//     This way has no timer: its user passes each message's time and calls
//     Expire when time has passed without messages (NextDeadline tells
//     when).
//
// One decoder serves one pane (inputs or outputs); a port is the index
// shown in the pane's "[#i]".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon {

using MonitorClock = std::chrono::system_clock;

enum class ParameterKind : uint8_t { kRpn, kNrpn };

struct DecodedParameter {
  ParameterKind kind = ParameterKind::kRpn;
  int port = 0;
  int channel = 0;     // 0..15; shown 1..16
  int number = 0;      // MSB * 128 + LSB, 0..16383
  int value = 0;       // 0..127, or 0..16383 when has14bit
  bool has14bit = false;

  int numberMsb() const { return number >> 7; }
  int numberLsb() const { return number & 0x7F; }
  bool operator==(const DecodedParameter&) const = default;
};

// "[#0] NRPN $0768 (1000) = 64, channel 1"; with the 14-bit value
// "... = 8256 ($2040), channel 1". The number's hexadecimal form is its MSB
// and LSB bytes ("$MMLL", as in the table), the value's the plain 14-bit
// number.
std::string FormatParameterLine(const DecodedParameter& p);

// What one message brings to the pane besides its own lines.
struct ParameterStep {
  // Values whose wait ended: their lines go before the message's lines.
  std::vector<DecodedParameter> released;
  // The value this message completes (a data entry, at once; a 38 after
  // it): its line goes after the message's lines.
  std::optional<DecodedParameter> completed;
};

class ParameterDecoder {
 public:
  enum class Mode : uint8_t { kAtOnce, kWaitForLsb };
  // How long a value set by controller 6 waits for its controller 38 in
  // kWaitForLsb.
  static constexpr std::chrono::milliseconds kLsbWait{50};

  explicit ParameterDecoder(Mode mode = Mode::kAtOnce) : waitForLsb_(mode == Mode::kWaitForLsb) {}

  // Feeds one short message from `port` that arrived (or was sent) at
  // `when`. Messages must be fed in the order of the pane's lines.
  ParameterStep Feed(int port, uint8_t status, uint8_t data1, uint8_t data2, MonitorClock::time_point when);

  // The waiting values whose wait has ended by `now`, oldest first. A clock
  // set back (now before a value's time) ends the wait too.
  std::vector<DecodedParameter> Expire(MonitorClock::time_point now);

  // Every waiting value, oldest first, whatever its time (before the pane is
  // saved, for example).
  std::vector<DecodedParameter> TakeWaiting();

  // When the oldest waiting value's wait ends; none when nothing waits.
  std::optional<MonitorClock::time_point> NextDeadline() const;

  // Forgets every selection and waiting value (the pane was cleared, or
  // decoding was switched off).
  void Reset();

 private:
  struct ChannelState {
    // The selection being built or in force.
    ParameterKind kind = ParameterKind::kRpn;
    int msb = -1;  // -1: not received since the kind last changed
    int lsb = -1;
    // The data entry MSB of the selected parameter; -1 before any.
    int valueMsb = -1;
    bool waiting = false;
    MonitorClock::time_point since{};
  };

  static uint32_t Key(int port, int channel) { return static_cast<uint32_t>(port) << 4 | static_cast<uint32_t>(channel); }
  void Select(ChannelState& s, ParameterKind kind, bool isMsb, int byte);
  DecodedParameter Make(const ChannelState& s, int port, int channel, int value, bool has14bit) const;
  void Release(uint32_t key, ChannelState& s, std::vector<DecodedParameter>& out);

  bool waitForLsb_;
  std::unordered_map<uint32_t, ChannelState> channels_;
  // Keys of the channels with a waiting value, in the order they began to
  // wait.
  std::vector<uint32_t> waiting_;
};

}  // namespace quillon
