#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reading the text file that the monitor of the MIDI-OX utility saves, so
// that its short messages can be sent again. The file has a heading line
// and then one event per line in fixed columns:
//
//    TIMESTAMP IN PORT STATUS DATA1 DATA2 CHAN NOTE EVENT
//    000004F2   1  --     B0    07    64    1  ---  CC: Volume
//
// Only status, data 1 and data 2 are read: two hexadecimal digits each at
// the 1-based character positions 23-24, 29-30 and 35-36. The time stamps
// are not read.
namespace quillon {

struct MidiOxEvent {
  int line = 0;  // 1-based line number in the file
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;

  bool operator==(const MidiOxEvent&) const = default;
};

struct MidiOxLog {
  // The events in file order, up to the first line that is not one.
  std::vector<MidiOxEvent> events;
  // Empty when the whole file was read; otherwise the message (UTF-8) that
  // names the line where reading stopped and quotes it.
  std::string error;
};

// Parses the file's bytes. Lines end at CR LF, a lone CR or a lone LF;
// characters are the file's bytes. Skipped: the first line, whatever it
// holds; any line containing "System" (case-sensitive); any line of 48
// bytes or fewer. Every other line must hold two hexadecimal digits
// (either case) at each of the three byte columns, and both data bytes
// must be 00 to 7F (a data byte of 80 or more in a log is corrupt: on the
// wire it would be a status byte); the first line that breaks a rule stops
// the reading with `error` set. `fileName` is named in that
// message (left out when empty).
MidiOxLog ParseMidiOxLog(std::string_view bytes, std::string_view fileName = {});

// Reads and parses a file. Throws FileError naming the file and the reason
// when it cannot be read.
MidiOxLog ReadMidiOxLog(const std::string& utf8Path);

}  // namespace quillon
