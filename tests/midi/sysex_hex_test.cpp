/*
 * Checks the conversion between hex text and SysEx bytes in both directions, along with the length
 * and packing of short MIDI messages. Parse runs the converter on a stream that already holds
 * other data, and ErrorOf turns a raised Error into its text, so tables of inputs can be compared
 * with plain strings. The megabyte test calls the converter directly, because it has to look at
 * the stream after a failure.
 */
#include "midi/sysex_hex.h"

#include <gtest/gtest.h>

#include "midi/midi_bytes.h"
#include "platform/errors.h"

namespace quillon {
namespace {

std::vector<uint8_t> Parse(std::string_view text) {
  TMemoryStream s;
  s.Write("stale", 5);  // whatever the stream held is replaced
  HexToSysExStream(text, s);
  // The stream is left at its start, so a caller can read the bytes without seeking first.
  EXPECT_EQ(s.Position(), 0u);
  return s.Bytes();
}

std::string ErrorOf(std::string_view text) {
  try {
    Parse(text);
  } catch (const Error& e) {
    return e.what();
  }
  // A text that was accepted gives this marker, which matches none of the expected messages and so
  // fails the comparison.
  return "(no error)";
}

TEST(HexToSysExStream, ReadsDigitPairs) {
  using B = std::vector<uint8_t>;
  EXPECT_EQ(Parse("f0 00 20 04 00 00 f7"), (B{0xF0, 0x00, 0x20, 0x04, 0x00, 0x00, 0xF7}));
  EXPECT_EQ(Parse("0000000000"), (B{0, 0, 0, 0, 0}));  // no framing is checked
  EXPECT_EQ(Parse("F0\t7E 7F\r\n06 01  F7"), (B{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  // Digits pair up across blanks: "F 0 0 1" is F0 01, so a blank does not end a byte.
  EXPECT_EQ(Parse(" F 0 0 1 2 3 4 5 F 7 "), (B{0xF0, 0x01, 0x23, 0x45, 0xF7}));
}

TEST(HexToSysExStream, ReportsWhatIsWrong) {
  // Positions count characters from 1: the x in "F0 00 2x" is at 8. An odd number of digits is
  // reported before the length, since "F0 0" is both. Four bytes are too short, while the five of
  // the test above pass.
  const std::pair<std::string_view, std::string> cases[] = {
      {"F0 0", "SysEx string corrupted"},
      {"F0 00 20 04 0", "SysEx string corrupted"},
      {"F0 00 F7 00", "SysEx string too short"},
      {"", "SysEx string too short"},
      {"G0 00 00 00 F7", "SysEx string corrupted: 'G' at position 1 is not a hexadecimal digit"},
      {"F0 00 2x 04 F7", "SysEx string corrupted: 'x' at position 8 is not a hexadecimal digit"},
      {"F0 \xC3\xA9 00 00 F7", "SysEx string corrupted: '\xC3\xA9' at position 4 is not a hexadecimal digit"},
      {"F0 00\x01 00 00 F7", "SysEx string corrupted: the control character $01 at position 6 is not a hexadecimal digit"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(ErrorOf(text), message) << text;
}

TEST(SysExHexText, StreamToHexAndSpacedHex) {
  TMemoryStream s;
  const uint8_t bytes[] = {0xF0, 0x00, 0x20, 0x04, 0x00, 0x00, 0xF7};
  s.Write(bytes, sizeof bytes);
  EXPECT_EQ(SysExStreamToHex(s), "F0 00 20 04 00 00 F7 ");
  // Converting to text leaves the stream at its start again.
  EXPECT_EQ(s.Position(), 0u);
  TMemoryStream one;
  one.Write("\x0A", 1);
  EXPECT_EQ(SysExStreamToHex(one), "0A ");
  TMemoryStream empty;
  EXPECT_EQ(SysExStreamToHex(empty), "");

  EXPECT_EQ(SpacedHex("F0002004"), "F0 00 20 04 ");
  // A digit without a partner is kept as it is and gets no blank after it.
  EXPECT_EQ(SpacedHex("F00"), "F0 0");
  EXPECT_EQ(SpacedHex(""), "");
}

// Bytes that form no UTF-8 character are named by their values, and only
// they: the digits after a cut character are not taken into its name.
TEST(HexToSysExStream, BytesThatFormNoCharacterAreNamedByTheirValues) {
  // Some literals are split in two because a hex escape in C++ takes in every hex digit that
  // follows: "\xC3" "41" is one byte and two digits, unsplit it would be one oversized escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"F0 \xC3" "41 00 00 F7", "the byte $C3 at position 4"},
      {"F0 \x80\x80 00 00 F7", "the byte $80 at position 4"},
      {"F0 \xE2\x82" "00 00 00 F7", "the byte sequence $E2 $82 at position 4"},
      {"F0 \xED\xA0\x80 00 00 F7", "the byte sequence $ED $A0 $80 at position 4"},
      {"F0 00 00 F7 \xF0\x9F\x8E", "the byte sequence $F0 $9F $8E at position 13"},
      {"F0 \xF0\x9F\x8E\xB9 00 00 F7", "'\xF0\x9F\x8E\xB9' at position 4"},
  };
  for (const auto& [text, what] : cases) {
    EXPECT_EQ(ErrorOf(text), "SysEx string corrupted: " + std::string(what) + " is not a hexadecimal digit")
        << ::testing::PrintToString(std::string(text));
  }
}

// SysEx texts of a megabyte: a valid one gives every byte; one bad
// character near the end is named with its position, and the stream keeps
// what it held.
TEST(HexToSysExStream, MegabyteTexts) {
  // 1048576 / 3 = 349525 pairs, a text of 1048575 characters.
  constexpr size_t kPairs = (1u << 20) / 3;  // "7F " a byte: a text of 1 MB
  std::string spaced;
  spaced.reserve(kPairs * 3);
  for (size_t i = 0; i < kPairs; ++i) spaced += "7F ";
  spaced.replace(0, 2, "F0");
  // The text ends in a blank, so the last pair starts three characters before the end.
  spaced.replace(spaced.size() - 3, 2, "F7");
  std::vector<uint8_t> spacedBytes(kPairs, 0x7F);
  spacedBytes.front() = 0xF0;
  spacedBytes.back() = 0xF7;
  std::string packed;  // 1 MB of digits, lower case, no blanks
  std::vector<uint8_t> packedBytes;
  for (size_t i = 0; i < (1u << 19); ++i) {
    static const char* kDigits = "0123456789abcdef";
    // The odd factor takes the low byte through all 256 values before it repeats: 00, 25, 4A and
    // so on. The text starts with 00, so this too is accepted without framing.
    const auto b = static_cast<uint8_t>(i * 37);
    packed += kDigits[b >> 4];
    packed += kDigits[b & 15];
    packedBytes.push_back(b);
  }
  // Replaces the one character at a 0-based index; an empty what removes it.
  auto with = [](std::string text, size_t at, std::string_view what) { return text.replace(at, 1, what); };
  // An index at becomes position at + 1, so a change at n - 5 is reported at n - 4. The accented
  // letter has two bytes but counts as one character.
  const size_t n = spaced.size();  // characters, so the last is at position n
  auto notADigit = [](std::string_view what, size_t position) {
    return "SysEx string corrupted: " + std::string(what) + " at position " + std::to_string(position) +
           " is not a hexadecimal digit";
  };
  const struct {
    const char* what;
    std::string text;
    std::string error;  // empty: the text is valid
    const std::vector<uint8_t>* bytes;
  } cases[] = {
      {"spaced", spaced, "", &spacedBytes},
      {"packed", packed, "", &packedBytes},
      {"letter", with(spaced, n - 5, "G"), notADigit("'G'", n - 4), nullptr},
      {"accented letter", with(spaced, n - 5, "\xC3\xA9"), notADigit("'\xC3\xA9'", n - 4), nullptr},
      {"NUL", with(spaced, n - 2, std::string(1, '\0')), notADigit("the control character $00", n - 1), nullptr},
      {"one digit missing", with(spaced, n - 2, ""), "SysEx string corrupted", nullptr},
      {"cut in a character", spaced + "\xE2\x82", notADigit("the byte sequence $E2 $82", n + 1), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s;
    s.Write("stale", 5);
    try {
      HexToSysExStream(c.text, s);
      // Reached only when nothing was thrown, so a case without expected bytes fails here instead
      // of passing unnoticed.
      ASSERT_NE(c.bytes, nullptr) << "no error raised";
      EXPECT_EQ(s.Position(), 0u);
      EXPECT_TRUE(s.Bytes() == *c.bytes) << s.Size() << " bytes";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.error);
      // A failed conversion must leave the earlier content untouched, even when the error lies at
      // the very end of the text.
      EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'s', 't', 'a', 'l', 'e'}));
    }
  }
}

// Length 0 stands for a status that starts no short message: data bytes below 0x80, the SysEx
// bytes F0 and F7, and the undefined F4 and F5.
TEST(MidiBytes, ShortMessageLengthByStatus) {
  const std::pair<uint8_t, size_t> cases[] = {
      {0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2}, {0xCF, 2}, {0xD3, 2},
      {0xE0, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 0}, {0xF5, 0}, {0xF6, 1}, {0xF7, 0},
      {0xF8, 1}, {0xFA, 1}, {0xFE, 1}, {0xFF, 1},
  };
  for (const auto& [status, length] : cases) EXPECT_EQ(midi::ShortMessageLength(status), length) << int(status);
  // The status sits in the lowest byte, then the two data bytes: 100 is 0x64, giving 0x64 07 B0.
  EXPECT_EQ(midi::PackShortMessage(0xB0, 7, 100), 0x006407B0u);
}

}  // namespace
}  // namespace quillon
