/*
 * Joins SysEx messages into one run of bytes and splits such a run back into messages. Writing
 * hands the joined bytes to the atomic file writer; reading loads the whole file and passes it to
 * ParseSysExFile. Bytes that break the format end in Refuse, which throws, so a caller gets the
 * full list of messages or none.
 */
#include "monitor/syx_file.h"

#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/file_io.h"

namespace quillon {

namespace {

constexpr uint8_t kSysExStart = 0xF0, kSysExEnd = 0xF7;

std::string Hex(uint8_t byte) {
  // Holds "$", two digits and the closing zero, as in "$F7".
  char text[4];
  std::snprintf(text, sizeof text, "$%.2X", byte);
  return text;
}

[[noreturn]] void Refuse(std::string_view fileName, const std::string& what) {
  std::string message = "The SysEx file \"";
  message.append(fileName);
  message += "\" " + what;
  throw FileError(message);
}

}  // namespace

std::string SysExFileBytes(const std::vector<SysExMessage>& messages) {
  size_t size = 0;
  for (const SysExMessage& m : messages) size += m.size();
  std::string bytes;
  bytes.reserve(size);
  for (const SysExMessage& m : messages) bytes.append(reinterpret_cast<const char*>(m.data()), m.size());
  return bytes;
}

void WriteSysExFile(const std::string& utf8Path, const std::vector<SysExMessage>& messages) {
  platform::WriteFileAtomically(utf8Path, SysExFileBytes(messages));
}

std::vector<SysExMessage> ParseSysExFile(std::string_view bytes, std::string_view fileName) {
  if (bytes.empty()) Refuse(fileName, "is empty");
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  // Checked apart from the loop, so that a file of another kind gets its own message instead of
  // one about a stray byte.
  if (b[0] != kSysExStart) Refuse(fileName, "does not begin with $F0: its first byte is " + Hex(b[0]));

  std::vector<SysExMessage> messages;
  size_t at = 0;
  while (at < size) {
    if (b[at] != kSysExStart) {
      Refuse(fileName, "has a stray byte " + Hex(b[at]) + " at offset " + std::to_string(at) + " outside a message");
    }
    // Steps past the F0, which is itself a status byte and would stop the scan below at once.
    const size_t start = at++;
    // The message's data bytes, up to the first status byte.
    while (at < size && b[at] < 0x80) ++at;
    if (at == size) {
      Refuse(fileName, "ends inside the message that begins at offset " + std::to_string(start) +
                           ": its $F7 is missing");
    }
    if (b[at] != kSysExEnd) {
      Refuse(fileName, "has a status byte " + Hex(b[at]) + " at offset " + std::to_string(at) +
                           " inside the message that begins at offset " + std::to_string(start));
    }
    // Moves past the F7 so that the copied range includes it: F0 01 02 F7 at offset 0 gives start
    // 0 and at 4.
    ++at;
    messages.emplace_back(b + start, b + at);
  }
  return messages;
}

std::vector<SysExMessage> ReadSysExFile(const std::string& utf8Path) {
  return ParseSysExFile(platform::ReadWholeFile(utf8Path), utf8Path);
}

}  // namespace quillon
