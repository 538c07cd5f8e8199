#pragma once

// How a table row becomes MIDI messages and reaches every ticked output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "routing/fan_out.h"
#include "table/param_table.h"
#include "table/table_grid.h"

namespace quillon {

// One message to every ticked output, from the highest index down, each
// send followed by its log line (the refusal's line when the output refused
// it). The channel is (base + offset) modulo 16,
// so a channel message never turns into another kind, and data bytes are
// masked to 7 bits, so none is read as a status byte: the log shows the
// bytes actually sent. Channels are 0..15.
void SendController(OutputFanOut& out, int baseChannel, int offset, int32_t number, int32_t value);
void SendProgramChange(OutputFanOut& out, int baseChannel, int offset, int32_t program);
// Note On for a velocity of 1 or more, else Note Off.
void SendNote(OutputFanOut& out, int keyboardChannel, int offset, int32_t note, int32_t velocity);

// The MSB and LSB of an RPN or NRPN number: with "$" in its text the number
// is split at 8 bits (the MSB unmasked), otherwise at 7 bits.
struct NumberBytes {
  int32_t msb;
  int32_t lsb;
};
NumberBytes SplitParameterNumber(std::string_view numberText, int32_t number);

// One short message as it goes on the wire.
struct ShortMessage {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  bool operator==(const ShortMessage&) const = default;
};

// A CC14 row whose controller is outside 0..31: its fine part would land on
// a controller above 63 that is no fine part of anything. The message names
// the row; Reason() is the same without the row.
class ControllerRangeError : public ConvertError {
 public:
  ControllerRangeError(int row, int32_t number);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// How rows go out: the base channel (0..15), and whether an RPN or NRPN
// setting is closed with the RPN null (controller 101 = 127, then 100 =
// 127, on its channel), so that a stray data entry afterwards changes
// nothing on the device. Made from a channel alone where the null is off.
struct RowSending {
  RowSending(int baseChannel = 0, bool rpnNull = false) : baseChannel(baseChannel), rpnNull(rpnNull) {}
  int baseChannel;
  bool rpnNull;
};

// The messages that transmitting a row puts on the wire, in order: none for
// an Ignore row, one Control Change for a CC..CC+3 row, the three of an RPN
// or NRPN row. The 14-bit kinds send the value's upper 7 bits first, then
// its lower 7 bits: CC14 on controller n, then n + 32 (base channel, n 0..31;
// another number throws ControllerRangeError); RPN14 and NRPN14 the
// selection as RPN and NRPN, then data entry 6 and 38. Channels wrap and
// data bytes are masked as in SendController. The number is read from the
// row's cell (a text that is not a number throws ConvertError, even on an
// Ignore row), the value from the record. With the RPN null on, an RPN,
// RPN14, NRPN or NRPN14 row ends with 101 = 127 and 100 = 127. SendRow sends
// exactly these, and the C header export writes exactly these, so the two
// cannot differ.
std::vector<ShortMessage> RowMessages(const TableGrid& grid, const SgItems& items, int row, const RowSending& how);

// Transmits one row: the messages of RowMessages to every ticked output
// (a number cell that is not a number, or a CC14 controller above 31, throws
// ConvertError, and nothing is sent), then the 2 ms pause after the
// messages of an RPN or NRPN row, 7-bit or 14-bit. Updates the record's
// scaled_value.
void SendRow(const TableGrid& grid, SgItems& items, int row, OutputFanOut& out, const RowSending& how);

// Sets a row's value (cell and record) and transmits the row; false, doing
// nothing, when the record already holds that value. May throw as SendRow,
// after the cell and the record have taken the value.
bool SetRowValue(TableGrid& grid, SgItems& items, int row, int32_t value, OutputFanOut& out, const RowSending& how);

}  // namespace quillon
