#include "tools/midiox_log.h"

#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "table/table_file.h"

namespace quillon {

namespace {

// 0-based offsets of the three byte columns.
constexpr size_t kStatusAt = 22;
constexpr size_t kData1At = 28;
constexpr size_t kData2At = 34;
// Lines of this many bytes or fewer hold no event.
constexpr size_t kShortestEventLine = 49;
// How much of a bad line an error message quotes, in characters.
constexpr size_t kQuotedCharacters = 80;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte written as two hexadecimal digits at `at`, or -1.
int HexByte(std::string_view line, size_t at) {
  const int high = HexDigit(line[at]);
  const int low = HexDigit(line[at + 1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// The line as UTF-8 text fit to quote: control characters become blanks and
// a long line is cut after kQuotedCharacters characters.
std::string QuotedLine(std::string_view line) {
  const std::string text = platform::AnsiToUtf8(line);
  std::string out;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    const bool startsCharacter = (u & 0xC0) != 0x80;
    if (startsCharacter && characters++ == kQuotedCharacters) {
      out.append("...");
      break;
    }
    out.push_back(u < 32 || u == 127 ? ' ' : text[i]);
  }
  return out;
}

}  // namespace

MidiOxLog ParseMidiOxLog(std::string_view bytes, std::string_view fileName) {
  MidiOxLog log;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.find("System") != std::string_view::npos || line.size() < kShortestEventLine) continue;
    const int status = HexByte(line, kStatusAt);
    const int data1 = HexByte(line, kData1At);
    const int data2 = HexByte(line, kData2At);
    const int number = static_cast<int>(i) + 1;
    const bool hex = status >= 0 && data1 >= 0 && data2 >= 0;
    // A data byte of 80 or more would be read as a status byte on the wire:
    // such a line is corrupt, not a message to send.
    if (!hex || data1 > 0x7F || data2 > 0x7F) {
      log.error = "Line " + std::to_string(number);
      if (!fileName.empty()) log.error += " of \"" + std::string(fileName) + "\"";
      log.error += " is not a MIDI-OX event: \"" + QuotedLine(line) + "\". ";
      log.error += hex ? "The data bytes at characters 29-30 and 35-36 must be 00 to 7F."
                       : "Characters 23-24, 29-30 and 35-36 must each be two hexadecimal digits.";
      break;
    }
    log.events.push_back(MidiOxEvent{number, static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                                      static_cast<uint8_t>(data2)});
  }
  return log;
}

MidiOxLog ReadMidiOxLog(const std::string& utf8Path) {
  return ParseMidiOxLog(platform::ReadWholeFile(utf8Path), utf8Path);
}

}  // namespace quillon
