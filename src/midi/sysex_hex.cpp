/*
 * Converts SysEx data between bytes and hexadecimal text. Parsing first collects and checks the
 * digits in a string of their own and touches the stream only once the whole text has passed, so
 * text that is refused leaves the stream's contents as they were. Formatting goes through one byte
 * routine, which the stream version calls, and accepts data of any length.
 */
#include "midi/sysex_hex.h"

#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace quillon {

namespace {

// Answers -1 for a character that is no digit; the parser relies on that sign to refuse it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The UTF-8 character starting at text[i], for naming it: its first byte
// and the continuation bytes after it, as many as the first byte calls for.
std::string_view CharacterAt(std::string_view text, size_t i) {
  size_t len = 1;
  const auto b = static_cast<unsigned char>(text[i]);
  if (b >= 0xF0) {
    len = 4;
  } else if (b >= 0xE0) {
    len = 3;
  } else if (b >= 0xC0) {
    len = 2;
  }
  // Stops early at the end of the text or at a byte that continues nothing: E2 82 41 gives E2 82.
  // At least one byte is always taken, so a caller stepping by the size moves on.
  size_t n = 1;
  while (n < len && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
  return text.substr(i, n);
}

// Needs a non-empty `ch`, since its first byte is read unchecked.
std::string Describe(std::string_view ch) {
  static const char* kDigits = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1 && (b < 32 || b == 127)) {
    return std::string("the control character $") + kDigits[b >> 4] + kDigits[b & 15];
  }
  if (platform::ValidUtf8Prefix(ch) != ch.size()) {
    // Bytes that form no character are named by their values.
    std::string s = ch.size() == 1 ? "the byte" : "the byte sequence";
    for (char c : ch) {
      const auto u = static_cast<unsigned char>(c);
      s += " $";
      s += kDigits[u >> 4];
      s += kDigits[u & 15];
    }
    return s;
  }
  return "'" + std::string(ch) + "'";
}

}  // namespace

void HexToSysExStream(std::string_view text, TMemoryStream& stream) {
  std::string digits;
  digits.reserve(text.size());
  size_t position = 0;  // in characters, from 1
  for (size_t i = 0; i < text.size(); i += CharacterAt(text, i).size()) {
    ++position;
    // White space counts towards the position: in "F0 G1" the G is at 4.
    const char c = text[i];
    if (IsWhiteSpace(c)) continue;
    if (HexValue(c) < 0) {
      throw Error("SysEx string corrupted: " + Describe(CharacterAt(text, i)) + " at position " +
                  std::to_string(position) + " is not a hexadecimal digit");
    }
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) throw Error("SysEx string corrupted");
  if (digits.size() < 10) throw Error("SysEx string too short");

  stream.SetSize(digits.size() / 2);
  uint8_t* out = stream.Memory();
  for (size_t k = 0; k < digits.size() / 2; ++k) {
    // Every digit was checked above, so HexValue cannot be -1 here; "7F" gives 7 * 16 + 15 = 127.
    out[k] = static_cast<uint8_t>(HexValue(digits[2 * k]) * 16 + HexValue(digits[2 * k + 1]));
  }
  stream.SetPosition(0);
}

std::string SysExStreamToHex(TMemoryStream& stream) {
  stream.SetPosition(0);
  return SysExBytesToHex(stream.Memory(), stream.Size());
}

std::string SysExBytesToHex(const uint8_t* bytes, size_t size) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
    text.push_back(' ');
  }
  return text;
}

// Characters are not checked, and an odd last one gets no blank: "F00" gives "F0 0".
std::string SpacedHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (i % 2 == 1) out.push_back(' ');
  }
  return out;
}

}  // namespace quillon
