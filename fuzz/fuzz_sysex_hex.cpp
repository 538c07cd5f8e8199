// The SysEx hex text codec: HexToSysExStream against a plain reading of its
// rules (quillon::Error is its only complaint), the round trip through
// SysExStreamToHex, and SpacedHex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "midi/byte_stream.h"
#include "midi/sysex_hex.h"
#include "platform/errors.h"

namespace {

using namespace quillon;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of the text, or nothing when it is not at least five bytes'
// worth of hex digit pairs among white space.
std::optional<std::vector<uint8_t>> ReferenceBytes(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
    if (HexValue(c) < 0) return std::nullopt;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0 || digits.size() < 10) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t k = 0; k < digits.size(); k += 2) {
    out.push_back(static_cast<uint8_t>(HexValue(digits[k]) * 16 + HexValue(digits[k + 1])));
  }
  return out;
}

// HexToSysExStream into a stream that holds older data; nothing on Error.
std::optional<std::vector<uint8_t>> Parse(std::string_view text, size_t oldSize) {
  TMemoryStream stream;
  stream.SetSize(oldSize);
  stream.SetPosition(oldSize / 2);
  try {
    HexToSysExStream(text, stream);
  } catch (const Error& e) {
    FUZZ_CHECK(std::string_view(e.what()).starts_with("SysEx string "));
    return std::nullopt;
  }
  FUZZ_CHECK(stream.Position() == 0);
  return stream.Bytes();
}

void CheckHexForm(std::string_view hex, const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  FUZZ_CHECK(hex.size() == 3 * bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    FUZZ_CHECK(hex[3 * i] == kDigits[bytes[i] >> 4]);
    FUZZ_CHECK(hex[3 * i + 1] == kDigits[bytes[i] & 15]);
    FUZZ_CHECK(hex[3 * i + 2] == ' ');
  }
}

void CheckSpacedHex(std::string_view text) {
  const std::string spaced = SpacedHex(text);
  FUZZ_CHECK(spaced.size() == text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) FUZZ_CHECK(spaced[i + i / 2] == text[i]);
  for (size_t k = 2; k < spaced.size(); k += 3) FUZZ_CHECK(spaced[k] == ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t oldSize = size == 0 ? 0 : data[0] % 16;

  // The input as hex text.
  const std::optional<std::vector<uint8_t>> parsed = Parse(text, oldSize);
  FUZZ_CHECK(parsed == ReferenceBytes(text));
  if (parsed) {
    TMemoryStream stream;
    stream.Write(parsed->data(), parsed->size());
    const std::string hex = SysExStreamToHex(stream);
    CheckHexForm(hex, *parsed);
    FUZZ_CHECK(Parse(hex, oldSize) == parsed);
  }
  CheckSpacedHex(text);

  // The input as SysEx bytes: to text and back.
  TMemoryStream stream;
  stream.Write(data, size);
  const std::string hex = SysExStreamToHex(stream);
  const std::vector<uint8_t> bytes(data, data + size);
  CheckHexForm(hex, bytes);
  std::string compact;
  for (char c : hex) {
    if (c != ' ') compact.push_back(c);
  }
  FUZZ_CHECK(SpacedHex(compact) == hex);
  const std::optional<std::vector<uint8_t>> back = Parse(hex, oldSize);
  FUZZ_CHECK(Parse(compact, oldSize) == back);
  if (size >= 5) {
    FUZZ_CHECK(back == bytes);
  } else {
    FUZZ_CHECK(!back);
  }
  return 0;
}
