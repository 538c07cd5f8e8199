#pragma once

// What the built-in simulated device answers, apart from any thread or port: it
// takes one message at a time and says what the device sends back.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/device_reports.h"

namespace quillon::midi {

// The identity the simulated device gives in its identity reply: family 0033
// (its report identifier byte), model 0001, version 1.0.0.0.
inline constexpr DeviceIdentity kSimulatedDeviceIdentity{0x0033, 0x0001, {1, 0, 0, 0}};

// Every channel: the channel mask a simulated device starts with.
inline constexpr uint16_t kAllChannels = 0xFFFF;

// The device's answers:
// - a controller on a channel of its mask: a value report of the value it
//   received. Controllers 101/100 (RPN) and 99/98 (NRPN) select a
//   parameter and are not answered themselves; the data entry (controller 6)
//   after them is answered with its value, and a controller 38 after that
//   data entry is its LSB: answered with the 14-bit value (data entry
//   value * 128 + LSB). Controllers 6 and 38 without a selected parameter
//   (none yet, or the null parameter 7F 7F) are answered as any controller.
//   Likewise a controller n + 32 (n 0..31, but not data entry 6) that is
//   the next controller on its channel after controller n, arriving within
//   kControllerPairWindow of it, is its fine part: answered with the 14-bit
//   value (n's value * 128 + its own). Arriving later, or after another
//   controller, it is a controller of its own, as when two 7-bit rows for
//   n and n + 32 are checked one after the other.
// - a controller on a channel outside its mask: an error report with CmdErr.
// - the universal identity request F0 7E <id> 06 01 F7, any id 00..7F: the
//   identity reply, with the request's id.
// - any other SysEx message: an error report with CmdErr.
// - any other short message (notes, program changes, real-time ...):
//   nothing.
class SimulatedDeviceResponder {
 public:
  // Bit n of the mask: the device listens on channel n (0..15).
  void SetChannelMask(uint16_t mask) { channelMask_ = mask; }
  uint16_t ChannelMask() const { return channelMask_; }

  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kControllerPairWindow{5};

  // `arrival` is when the message reached the device; it decides only
  // whether a controller n + 32 belongs to the controller n before it.
  std::optional<std::vector<uint8_t>> ReceiveShort(uint8_t status, uint8_t data1, uint8_t data2,
                                                   Clock::time_point arrival = {});
  std::vector<uint8_t> ReceiveSysEx(const uint8_t* bytes, size_t size);

 private:
  enum class Selection : uint8_t { None, Rpn, Nrpn };
  struct ChannelState {
    Selection selection = Selection::None;
    uint8_t msb = 0x7F;
    uint8_t lsb = 0x7F;
    std::optional<uint8_t> dataEntry;  // the data entry value since the selection
    // The last controller on the channel when it was one of 0..31 (not 6),
    // whose fine part may follow; -1 otherwise.
    int coarse = -1;
    uint8_t coarseValue = 0;
    Clock::time_point coarseArrival{};
  };
  std::array<ChannelState, 16> channels_{};
  uint16_t channelMask_ = kAllChannels;
};

}  // namespace quillon::midi
