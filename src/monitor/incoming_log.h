#pragma once

// The lines of the monitor's panes: the send-log line, and the lines of an
// incoming short or SysEx message with the decoding of the device's value
// and error reports.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "midi/byte_stream.h"
#include "routing/incoming_queue.h"

namespace quillon {

// "[#0] B0 07 64 (Controller)": port index, status, data 1, data 2, name.
std::string FormatMessageLine(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name);

// "### Not sent to [#0]: <reason>": the send-log line of a message that the
// output refused, with the driver's reason.
std::string FormatNotSentLine(int port, std::string_view reason);

// The name of a short message by its status ("Note ON" only with a
// velocity); empty for system messages.
std::string_view MessageName(uint8_t status, uint8_t data2);

// The lines of an incoming short message: none for active sensing ($FE).
std::vector<std::string> ShortMessageLines(int port, uint8_t status, uint8_t data1, uint8_t data2);

// The lines of an incoming SysEx block: its head, its bytes, its printable
// text (for more than 10 bytes) and the decoded value or error report of
// the device. The stream's position is left at 0.
std::vector<std::string> SysExLines(int port, TMemoryStream& stream);
std::vector<std::string> SysExLines(int port, const uint8_t* bytes, size_t size);


// The lines of an entry, appended to `lines` (ShortMessageLines or
// SysExLines).
void AppendEntryLines(const IncomingEntry& entry, std::vector<std::string>& lines);

}  // namespace quillon
