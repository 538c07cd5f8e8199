#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "midi/byte_stream.h"

// The hexadecimal text form of SysEx data.
namespace quillon {

// Fills `stream` (size = number of bytes, position 0) from text of
// hexadecimal digit pairs. White space (blanks, tabs, line breaks) is
// removed first; case does not matter. Throws Error with "SysEx string
// corrupted" (odd number of digits, or a character that is not a digit,
// named with its position) or "SysEx string too short" (fewer than ten
// digits). No framing is checked or added.
void HexToSysExStream(std::string_view text, TMemoryStream& stream);

// The bytes as upper-case digit pairs, each followed by a blank.
std::string SysExStreamToHex(TMemoryStream& stream);
std::string SysExBytesToHex(const uint8_t* bytes, size_t size);

// Puts a blank after every second character: "F0002004" -> "F0 00 20 04 ".
std::string SpacedHex(std::string_view text);

}  // namespace quillon
