/*
 * Turns incoming MIDI messages and refused sends into text lines for the monitor. A queue entry
 * enters through AppendEntryLines, which takes the SysEx path or the short-message path and adds
 * the result to the caller's list. Short messages get one line with a name looked up from the
 * status byte; a SysEx block gets a head and a hex line, then text and decoded report lines where
 * its size and prefix allow. The functions keep no state between calls.
 */
#include "monitor/incoming_log.h"

#include <algorithm>
#include <iterator>

#include "midi/sysex_hex.h"
#include "platform/text_encoding.h"

namespace quillon {

namespace {

// The device's reports: its maker's identifier 00 20 04, its own
// identifier 33, then the kind of report.
constexpr std::string_view kValueReport = "F0 00 20 04 33 06";
constexpr std::string_view kErrorReport = "F0 00 20 04 33 02";

// Indexed by flag bit, lowest first; each name brings its own leading space, so names are joined
// without a separator.
constexpr const char* kErrorFlagNames[6] = {" CmdErr", " SDcardErr", " NotFinalized",
                                            " FlashErr", " ConfErr", " UpdateErr"};

}  // namespace

std::string FormatMessageLine(int port, uint8_t status, uint8_t data1, uint8_t data2, std::string_view name) {
  // Formed by hand: a flood forms hundreds of thousands of these a second.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  // Besides the name and the port digits a line takes 15 characters, so 24 leaves room for nine
  // digits before the string must grow.
  line.reserve(24 + name.size());
  line.append("[#");
  line.append(std::to_string(port));
  line.append("] ");
  for (const uint8_t b : {status, data1, data2}) {
    line.push_back(kHex[b >> 4]);
    line.push_back(kHex[b & 0x0F]);
    line.push_back(' ');
  }
  line.push_back('(');
  line.append(name);
  line.push_back(')');
  return line;
}

std::string FormatNotSentLine(int port, std::string_view reason) {
  std::string line = "### Not sent to [#" + std::to_string(port) + "]: ";
  line.append(reason);
  return line;
}

std::string_view MessageName(uint8_t status, uint8_t data2) {
  // The low four bits hold the channel, so 0x93 is looked up as 0x90.
  switch (status & 0xF0) {
    case 0x80: return "Note OFF";
    // In MIDI a Note On with velocity 0 means the note is released.
    case 0x90: return data2 != 0 ? "Note ON" : "Note OFF";
    case 0xA0: return "PolyPressure";
    case 0xB0: return "Controller";
    case 0xC0: return "PrgChange";
    case 0xD0: return "ChanPressure";
    case 0xE0: return "PitchBend";
    default: return "";
  }
}

std::vector<std::string> ShortMessageLines(int port, uint8_t status, uint8_t data1, uint8_t data2) {
  if (status == 0xFE) return {};
  return {FormatMessageLine(port, status, data1, data2, MessageName(status, data2))};
}

std::vector<std::string> SysExLines(int port, TMemoryStream& stream) {
  stream.SetPosition(0);
  return SysExLines(port, stream.Memory(), stream.Size());
}

std::vector<std::string> SysExLines(int port, const uint8_t* b, size_t size) {
  std::vector<std::string> lines;
  lines.push_back("[#" + std::to_string(port) + "] (" + std::to_string(size) + " Bytes SysEx)");
  std::string hex = SysExBytesToHex(b, size);

  // The bytes between the first and the last as text; control characters
  // become "#".
  if (size > 10) {
    std::string text;
    text.reserve(size);
    for (size_t i = 1; i + 1 < size; ++i) {
      if (b[i] < 32) {
        text.push_back('#');
      } else {
        text += platform::AnsiCharToUtf8(b[i]);
      }
    }
    lines.push_back(std::move(hex));
    lines.push_back("ASCII: <" + text + ">");
  } else {
    lines.push_back(std::move(hex));
  }

  const std::string_view hexView = lines[1];
  if (size >= 8 && hexView.substr(0, kValueReport.size()) == kValueReport) {
    // Two 7-bit halves, high one first: 01 followed by 02 gives 1 * 128 + 2 = 130.
    const unsigned value = (static_cast<unsigned>(b[6]) << 7) | (b[7] & 0x7Fu);
    lines.push_back("Value: <" + std::to_string(value) + ">");
  }
  // A report too short to hold its flag byte has nothing to decode.
  if (size >= 7 && hexView.substr(0, kErrorReport.size()) == kErrorReport) {
    const unsigned flags = b[6] & 0x7Fu;
    std::string list = "[";
    if (flags == 0) {
      list += " NoErr";
    } else {
      // Flags of 5 set bits 0 and 2 and give "Error: <5> [ CmdErr NotFinalized ]".
      for (unsigned bit = 0; bit < 6; ++bit) {
        if (flags & (1u << bit)) list += kErrorFlagNames[bit];
      }
    }
    lines.push_back("Error: <" + std::to_string(flags) + "> " + list + " ]");
  }
  return lines;
}

void AppendEntryLines(const IncomingEntry& entry, std::vector<std::string>& lines) {
  if (entry.sysex) {
    std::vector<std::string> block = SysExLines(entry.port, entry.bytes.data(), entry.bytes.size());
    lines.insert(lines.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  } else if (entry.status != 0xFE) {
    // Forms the same line as ShortMessageLines, without a vector for each message; a change to one
    // must be made in both.
    lines.push_back(FormatMessageLine(entry.port, entry.status, entry.data1, entry.data2,
                                      MessageName(entry.status, entry.data2)));
  }
}

}  // namespace quillon
