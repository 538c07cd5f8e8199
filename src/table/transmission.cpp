/*
 * Turns parameter-table rows into Control Change messages and hands them to the ticked outputs.
 * RowMessages only computes: it takes the number from the grid cell, the send type, edit type and
 * value from the record, and touches no output. SendRow passes its result message by message to
 * FanOut, and SetRowValue stores a new value before calling SendRow. The controller, program and
 * note functions bypass the table and go straight to FanOut.
 */
#include "table/transmission.h"

#include <string>
#include <vector>

#include "table/convert.h"

namespace quillon {

namespace {

void FanOut(OutputFanOut& out, uint8_t status, int32_t data1, int32_t data2, std::string_view name) {
  const auto d1 = static_cast<uint8_t>(data1 & 0x7F);
  const auto d2 = static_cast<uint8_t>(data2 & 0x7F);
  for (int i = out.OutputCount() - 1; i >= 0; --i) {
    if (!out.Ticked(i)) continue;
    // Send returns the refusal text, or nothing on success. A refusal is only logged, so the
    // remaining outputs still get the message.
    if (const std::optional<std::string> refusal = out.Send(i, status, d1, d2)) {
      out.LogNotSent(i, *refusal);
    } else {
      out.LogSent(i, status, d1, d2, name);
    }
  }
}

uint8_t ChannelStatus(uint8_t kind, int channel, int offset) {
  // The kind's low four bits must be 0, since the channel is ORed into them. Channel 15 with
  // offset 3 gives 18, which wraps to 2: 0xB0 becomes 0xB2.
  return static_cast<uint8_t>(kind | (static_cast<unsigned>(channel + offset) & 0x0F));
}

}  // namespace

void SendController(OutputFanOut& out, int baseChannel, int offset, int32_t number, int32_t value) {
  FanOut(out, ChannelStatus(0xB0, baseChannel, offset), number, value, "Controller");
}

void SendProgramChange(OutputFanOut& out, int baseChannel, int offset, int32_t program) {
  // A Program Change has one data byte in MIDI; the 0 only fills FanOut's second data argument.
  FanOut(out, ChannelStatus(0xC0, baseChannel, offset), program, 0, "PrgChange");
}

void SendNote(OutputFanOut& out, int keyboardChannel, int offset, int32_t note, int32_t velocity) {
  if (velocity >= 1) {
    FanOut(out, ChannelStatus(0x90, keyboardChannel, offset), note, velocity, "Note ON");
  } else {
    FanOut(out, ChannelStatus(0x80, keyboardChannel, offset), note, velocity, "Note OFF");
  }
}

namespace {

std::string ControllerRangeReason(int32_t number) {
  return "CC14 takes the controllers 0 to 31 (the fine part goes on 32 to 63), not " + std::to_string(number);
}

}  // namespace

ControllerRangeError::ControllerRangeError(int row, int32_t number)
    : ConvertError("Row " + std::to_string(row) + ": " + ControllerRangeReason(number) + "."),
      reason_(ControllerRangeReason(number)) {}

NumberBytes SplitParameterNumber(std::string_view numberText, int32_t number) {
  const auto n = static_cast<uint32_t>(number);
  // The notation changes the result for the same number: 264 splits into 1 and 8 with a "$" in the
  // text, but into 2 and 8 without.
  if (numberText.find('$') != std::string_view::npos) {
    return {static_cast<int32_t>(n >> 8), static_cast<int32_t>(n & 0x7F)};
  }
  return {static_cast<int32_t>((n >> 7) & 0x7F), static_cast<int32_t>(n & 0x7F)};
}

std::vector<ShortMessage> RowMessages(const TableGrid& grid, const SgItems& items, int row, const RowSending& how) {
  const int baseChannel = how.baseChannel;
  const std::string_view numberText = grid.Cell(col_param_nr, row);
  const int32_t number = StrToInt(numberText);
  // The row indexes grid and records alike and is not checked here, so it must lie within both.
  const t_sg_item& item = items[static_cast<size_t>(row)];
  if (item.edit_type == et_ignore) return {};

  const auto message = [baseChannel](int offset, int32_t data1, int32_t data2) {
    return ShortMessage{ChannelStatus(0xB0, baseChannel, offset), static_cast<uint8_t>(data1 & 0x7F),
                        static_cast<uint8_t>(data2 & 0x7F)};
  };
  const NumberBytes bytes = SplitParameterNumber(numberText, number);
  // The RPN null after a parameter's setting, when it is on.
  const auto closed = [&](std::vector<ShortMessage> messages) {
    if (how.rpnNull) {
      messages.push_back(message(0, 101, 127));
      messages.push_back(message(0, 100, 127));
    }
    return messages;
  };
  switch (item.send_type) {
    case st_cc:
    case st_cc1:
    case st_cc2:
    case st_cc3:
      // The send type's numeric value doubles as the channel offset, so renumbering these
      // enumerators would change the channel.
      return {message(static_cast<int>(item.send_type), number, item.value)};
    case st_rpn:
      return closed({message(0, 101, bytes.msb), message(0, 100, bytes.lsb), message(0, 6, item.value)});
    case st_nrpn:
      return closed({message(0, 99, bytes.msb), message(0, 98, bytes.lsb), message(0, 6, item.value)});
    case st_cc14:
      if (number < 0 || number > 31) throw ControllerRangeError(row, number);
      // The shift leaves the upper part and the 7-bit mask in message() cuts out the lower: 1000
      // goes out as 7, then 104.
      return {message(0, number, item.value >> 7), message(0, number + 32, item.value)};
    case st_rpn14:
      return closed({message(0, 101, bytes.msb), message(0, 100, bytes.lsb), message(0, 6, item.value >> 7),
                     message(0, 38, item.value)});
    case st_nrpn14:
      return closed({message(0, 99, bytes.msb), message(0, 98, bytes.lsb), message(0, 6, item.value >> 7),
                     message(0, 38, item.value)});
  }
  return {};
}

void SendRow(const TableGrid& grid, SgItems& items, int row, OutputFanOut& out, const RowSending& how) {
  // Built before anything else, so that an exception leaves scaled_value unchanged and no output
  // has received part of the row.
  const std::vector<ShortMessage> messages = RowMessages(grid, items, row, how);
  t_sg_item& item = items[static_cast<size_t>(row)];
  // A maximum of 0 counts as 127 for the scaling.
  item.scaled_value = ScaledValue(item.value, item.max == 0 ? 127 : item.max);
  for (const ShortMessage& m : messages) FanOut(out, m.status, m.data1, m.data2, "Controller");
  // An RPN or NRPN setting is followed by a pause; an Ignore row sent nothing.
  const bool parameter = item.send_type == st_rpn || item.send_type == st_nrpn || item.send_type == st_rpn14 ||
                         item.send_type == st_nrpn14;
  if (parameter && !messages.empty()) out.Pause(2);
}

bool SetRowValue(TableGrid& grid, SgItems& items, int row, int32_t value, OutputFanOut& out, const RowSending& how) {
  t_sg_item& item = items[static_cast<size_t>(row)];
  if (item.value == value) return false;
  grid.SetCell(col_value, row, std::to_string(value));
  // Must precede SendRow, which reads the value from the record, not from the cell.
  item.value = value;
  SendRow(grid, items, row, out, how);
  return true;
}

}  // namespace quillon
