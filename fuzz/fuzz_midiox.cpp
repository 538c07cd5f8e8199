// The MIDI-OX log reader on arbitrary bytes: the events must be those of a
// plain reading of the column rules, in ascending line order, and an error
// (valid UTF-8, naming the line) comes only where the reading stopped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/text_encoding.h"
#include "table/table_file.h"
#include "tools/midiox_log.h"

namespace {

using namespace quillon;

// Reads two hex digits of either case, at columns at and at + 1, and gives -1 when one of them is
// no hex digit: "9F" gives 9 * 16 + 15 = 159. There is no bounds check, so line[at + 1] must
// exist.
int HexPair(std::string_view line, size_t at) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int hi = digit(line[at]), lo = digit(line[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // An odd size runs without a file name, an even one with a name that holds a two-byte UTF-8
  // character, so both forms of the error's head are reached.
  const std::string_view fileName = size % 2 ? "" : "midiox \xC3\xBC.txt";
  const MidiOxLog log = ParseMidiOxLog(bytes, fileName);

  std::vector<MidiOxEvent> expected;
  int badLine = 0;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  // The first line is passed over as no event, and the loop ends at the first bad line, so
  // expected holds just the events before it.
  for (size_t i = 1; i < lines.size() && badLine == 0; ++i) {
    const std::string_view line = lines[i];
    if (line.size() <= 48 || line.find("System") != std::string_view::npos) continue;
    const int status = HexPair(line, 22), data1 = HexPair(line, 28), data2 = HexPair(line, 34);
    if (status < 0 || data1 < 0 || data2 < 0 || data1 > 0x7F || data2 > 0x7F) {
      badLine = static_cast<int>(i) + 1;
    } else {
      expected.push_back({static_cast<int>(i) + 1, static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                          static_cast<uint8_t>(data2)});
    }
  }

  for (size_t k = 1; k < log.events.size(); ++k) FUZZ_CHECK(log.events[k - 1].line < log.events[k].line);
  FUZZ_CHECK(log.events == expected);
  FUZZ_CHECK(log.error.empty() == (badLine == 0));
  if (badLine != 0) {
    FUZZ_CHECK(log.events.empty() || log.events.back().line < badLine);
    FUZZ_CHECK(platform::ValidUtf8Prefix(log.error) == log.error.size());
    std::string head = "Line " + std::to_string(badLine);
    if (!fileName.empty()) head += " of \"" + std::string(fileName) + "\"";
    head += " is not a MIDI-OX event: \"";
    // Only the head is compared; the text quoted after it is left open.
    FUZZ_CHECK(log.error.starts_with(head));
    FUZZ_CHECK(log.error.find_first_of("\r\n") == std::string::npos);
  }
  return 0;
}
