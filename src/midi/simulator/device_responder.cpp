/*
 * Turns each incoming message into at most one reply and sends nothing itself. Controllers pass
 * through per-channel state, so an answer can depend on the earlier controllers of that channel
 * and their order. SysEx is judged on its own and leaves that state alone.
 */
#include "midi/simulator/device_responder.h"

#include "midi/midi_bytes.h"

namespace quillon::midi {

std::optional<std::vector<uint8_t>> SimulatedDeviceResponder::ReceiveShort(uint8_t status, uint8_t data1, uint8_t data2,
                                                                      Clock::time_point arrival) {
  if ((status & 0xF0) != 0xB0) return std::nullopt;
  const unsigned channel = status & 0x0Fu;
  // Refused before any state changes, so a controller outside the mask neither selects a parameter
  // nor starts a pair.
  if ((channelMask_ & (1u << channel)) == 0) return ErrorReport(kCmdErr);
  data1 &= 0x7F;
  data2 &= 0x7F;

  ChannelState& state = channels_[channel];
  // The fine part of the controller just before.
  const bool finePart = state.coarse >= 0 && data1 == state.coarse + 32 && arrival >= state.coarseArrival &&
                        arrival - state.coarseArrival <= kControllerPairWindow;
  // Saved because the next lines overwrite the pair state with this controller.
  const uint8_t coarseValue = state.coarseValue;
  state.coarse = HasFinePartController(data1) ? data1 : -1;
  state.coarseValue = data2;
  state.coarseArrival = arrival;
  // Controller 7 with 100, then 39 with 5 in time, gives 100 * 128 + 5 = 12805.
  if (finePart) return ValueReport(static_cast<uint32_t>(coarseValue) << 7 | data2);
  auto select = [&](Selection kind, bool isMsb) {
    if (state.selection != kind) {
      // Switching between RPN and NRPN: the other byte of the number is not
      // known yet.
      state.selection = kind;
      state.msb = state.lsb = 0x7F;
    }
    (isMsb ? state.msb : state.lsb) = data2;
    state.dataEntry.reset();
  };
  // One byte other than 7F is enough to count as selected.
  const bool selected = state.selection != Selection::None && !(state.msb == 0x7F && state.lsb == 0x7F);

  switch (data1) {
    case 101: select(Selection::Rpn, true); return std::nullopt;
    case 100: select(Selection::Rpn, false); return std::nullopt;
    case 99: select(Selection::Nrpn, true); return std::nullopt;
    case 98: select(Selection::Nrpn, false); return std::nullopt;
    case 6:
      if (selected) state.dataEntry = data2;
      return ValueReport(data2);
    case 38:
      // The data entry is kept, so a further 38 combines with it again.
      if (selected && state.dataEntry) return ValueReport(static_cast<uint32_t>(*state.dataEntry) << 7 | data2);
      return ValueReport(data2);
    default:
      return ValueReport(data2);
  }
}

std::vector<uint8_t> SimulatedDeviceResponder::ReceiveSysEx(const uint8_t* bytes, size_t size) {
  // The id is read only once the request has matched.
  if (IsIdentityRequest(bytes, size)) return IdentityReply(bytes[2], kSimulatedDeviceIdentity);
  return ErrorReport(kCmdErr);
}

}  // namespace quillon::midi
