// The lines of incoming messages: ShortMessageLines over the input taken
// four bytes at a time (port, status, data 1, data 2), and SysExLines over
// the whole input and over its blocks ending at F7. The lines must be valid
// UTF-8 and have the documented shape; the stream must come back unchanged
// at position 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "midi/byte_stream.h"
#include "midi/sysex_hex.h"
#include "monitor/incoming_log.h"
#include "platform/text_encoding.h"

namespace {

using namespace quillon;

// Compares the text lines made for incoming MIDI messages with lines worked out here from the raw
// bytes. The input is used twice: in groups of four bytes as short messages, and as SysEx data,
// first whole and then in blocks. The SysEx check walks the returned lines in order, taking the
// optional ones only where the bytes call for them, and finally requires that none is left over.
bool IsValidUtf8(std::string_view s) { return platform::ValidUtf8Prefix(s) == s.size(); }

// Bytes below 0x80 are the port itself; from 0x80 on, the low two bits pick an extreme one, so
// 0x81 gives -1.
int PortOf(uint8_t b) {
  static constexpr int kFar[] = {std::numeric_limits<int>::min(), -1, std::numeric_limits<int>::max(), 1000000};
  return b & 0x80 ? kFar[b & 3] : b;
}

std::string_view ReferenceName(uint8_t status, uint8_t data2) {
  switch (status >> 4) {
    case 0x8: return "Note OFF";
    // A Note ON with velocity 0 is by MIDI convention a Note OFF.
    case 0x9: return data2 ? "Note ON" : "Note OFF";
    case 0xA: return "PolyPressure";
    case 0xB: return "Controller";
    case 0xC: return "PrgChange";
    case 0xD: return "ChanPressure";
    case 0xE: return "PitchBend";
    // Takes in system messages and also bytes below 0x80, which are no status but do occur in the
    // input.
    default: return "";
  }
}

void CheckShortMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) {
  const std::vector<std::string> lines = ShortMessageLines(port, status, data1, data2);
  if (status == 0xFE) {
    FUZZ_CHECK(lines.empty());
    return;
  }
  FUZZ_CHECK(lines.size() == 1);
  FUZZ_CHECK(IsValidUtf8(lines[0]));
  FUZZ_CHECK(MessageName(status, data2) == ReferenceName(status, data2));
  // Ample room: even the lowest port number with the longest name takes fewer than 40 characters.
  char expected[96];
  std::snprintf(expected, sizeof expected, "[#%d] %02X %02X %02X (%s)", port, status, data1, data2,
                std::string(ReferenceName(status, data2)).c_str());
  FUZZ_CHECK(lines[0] == expected);
}

size_t CountCharacters(std::string_view utf8) {
  size_t n = 0;
  // Counts the bytes that do not continue a UTF-8 character, so the two bytes C3 A9 count once.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void CheckSysEx(int port, const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.Write(data, size);
  const std::vector<uint8_t> bytes = stream.Bytes();
  const std::vector<std::string> lines = SysExLines(port, stream);
  FUZZ_CHECK(stream.Position() == 0);
  FUZZ_CHECK(stream.Bytes() == bytes);
  for (const std::string& line : lines) FUZZ_CHECK(IsValidUtf8(line));

  FUZZ_CHECK(lines.size() >= 2);
  FUZZ_CHECK(lines[0] == "[#" + std::to_string(port) + "] (" + std::to_string(size) + " Bytes SysEx)");
  // The hexadecimal line is made from a second stream, apart from the one whose position and
  // content were just checked.
  TMemoryStream copy;
  copy.Write(data, size);
  FUZZ_CHECK(lines[1] == SysExStreamToHex(copy));
  // The index of the next line not yet accounted for; each optional line moves it on.
  size_t next = 2;
  if (size > 10) {
    const std::string_view ascii = lines[next++];
    FUZZ_CHECK(ascii.starts_with("ASCII: <") && ascii.ends_with(">"));
    // One character for each byte between the first and the last.
    FUZZ_CHECK(CountCharacters(ascii.substr(8, ascii.size() - 9)) == size - 2);
  }
  auto isReport = [&](uint8_t kind) {
    static constexpr uint8_t kHead[] = {0xF0, 0x00, 0x20, 0x04, 0x33};
    return size >= 6 && std::equal(kHead, kHead + 5, data) && data[5] == kind;
  };
  if (isReport(0x06) && size >= 8) {
    FUZZ_CHECK(next < lines.size());
    const std::string_view value = lines[next++];
    FUZZ_CHECK(value.starts_with("Value: <") && value.ends_with(">"));
    // Two seven-bit halves, high one first: 01 7F gives 128 + 127 = 255. If either byte has its
    // top bit set, only the line's frame is checked.
    if (data[6] < 0x80 && data[7] < 0x80) {
      FUZZ_CHECK(value == "Value: <" + std::to_string(data[6] * 128 + data[7]) + ">");
    }
  }
  if (isReport(0x02) && size >= 7) {
    FUZZ_CHECK(next < lines.size());
    const std::string_view error = lines[next++];
    FUZZ_CHECK(error.starts_with("Error: <" + std::to_string(data[6] & 0x7F) + "> [") && error.ends_with(" ]"));
    // The top bit is ignored, so 0x80 counts as code 0 and must read NoErr too.
    FUZZ_CHECK(((data[6] & 0x7F) == 0) == (error.find("NoErr") != std::string_view::npos));
  }
  FUZZ_CHECK(next == lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One to three bytes left at the end make no short message; they still take part in the SysEx
  // check.
  for (size_t i = 0; i + 4 <= size; i += 4) CheckShortMessage(PortOf(data[i]), data[i + 1], data[i + 2], data[i + 3]);

  const int port = size == 0 ? 0 : PortOf(data[size - 1]);
  CheckSysEx(port, data, size);
  // The blocks ending at F7, the last one possibly without.
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xF7 || i + 1 == size) {
      // A single block that spans the whole input was already checked above and is skipped.
      if (start > 0 || i + 1 < size) CheckSysEx(port, data + start, i + 1 - start);
      start = i + 1;
    }
  }
  return 0;
}
