#pragma once

// The messages the Link Test sends, and how it reads them back.
//
// Short messages carry a sequence number, so that every arrival names the
// message it is: an even number is a Note Off, an odd one a Control Change;
// the rest of the number is spread over the channel (4 bits), the note
// (7 bits) and the Note Off velocity (6 bits), or the channel, one of 64
// controllers (6 bits) and the value (7 bits). These are valid channel
// messages that drivers pass on as they are: no Note On (a velocity of 0
// becomes a Note Off on some paths, and a device behind the path would
// sound), none of the controllers a driver or device treats specially (bank
// select 0/32, data entry 6/38, increment/decrement and RPN/NRPN 96-101,
// channel mode 120-127); the 64 used are undefined or general purpose ones.
//
// A SysEx message of the ladder is F0, then the bytes 00 01 ... 7F 00 01 ...
// (a counter cycling through 0..127), then F7.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon::linktest {

// Sequence numbers run 0 .. kSequenceCount - 1, then wrap.
inline constexpr uint32_t kSequenceCount = uint32_t{1} << 18;

struct ShortMessage {
  uint8_t status = 0, data1 = 0, data2 = 0;
  bool operator==(const ShortMessage&) const = default;
};

// The message of a sequence number (taken modulo kSequenceCount).
ShortMessage EncodeSequence(uint32_t sequence);
// The sequence number a message carries, or nothing for a message that is
// none of ours.
std::optional<uint32_t> DecodeSequence(uint8_t status, uint8_t data1, uint8_t data2);

// The byte at `offset` of the ladder's message of `size` bytes (size >= 2).
inline uint8_t LadderByte(size_t offset, size_t size) {
  if (offset == 0) return 0xF0;
  if (offset + 1 == size) return 0xF7;
  return static_cast<uint8_t>((offset - 1) & 0x7F);
}
std::vector<uint8_t> LadderMessage(size_t size);

// The ladder's sizes up to `ceiling`: 16, 64, 256 bytes, 1, 4, 16 KiB, then
// doubling.
std::vector<size_t> LadderSizes(size_t ceiling);

}  // namespace quillon::linktest
