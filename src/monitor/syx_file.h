#pragma once

// SysEx files (.syx), the common format of SysEx librarians: the raw bytes
// of one or more System Exclusive messages back to back, each F0 ... F7,
// nothing before, between or after them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

using SysExMessage = std::vector<uint8_t>;

// The file's bytes: the messages as they are, in order.
std::string SysExFileBytes(const std::vector<SysExMessage>& messages);

// Writes the messages to a file through a temporary file beside it, so that
// an old file stays whole when writing fails. Throws FileError naming the
// file and the reason.
void WriteSysExFile(const std::string& utf8Path, const std::vector<SysExMessage>& messages);

// The messages of a file's bytes, in order. A file that is not only whole
// messages throws FileError naming `fileName` and the offset (0-based, in
// bytes) of what is wrong:
//   - an empty file;
//   - a first byte other than F0;
//   - a byte outside a message (after an F7, not F0);
//   - a status byte (80-FF other than F7, another F0 included) inside a
//     message;
//   - a last message without its F7.
std::vector<SysExMessage> ParseSysExFile(std::string_view bytes, std::string_view fileName);

// Reads and checks a file. Throws FileError when it cannot be read (naming
// the file and the reason) or is not only whole messages (as above).
std::vector<SysExMessage> ReadSysExFile(const std::string& utf8Path);

}  // namespace quillon
