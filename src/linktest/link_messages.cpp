/*
 * Turns a sequence number into a three-byte channel message and back without loss, the lowest bit
 * choosing the kind of message. Controllers go through a table on the way out and through its
 * inverse on the way in, so both must stay in step. The rest builds the SysEx messages of the
 * ladder and lists their sizes. Nothing here keeps state between calls.
 */
#include "linktest/link_messages.h"

#include <array>

namespace quillon::linktest {

namespace {

// Undefined and general purpose controllers only.
constexpr std::array<uint8_t, 64> kControllers = {
    3,   9,   14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,
    28,  29,  30,  31,  35,  41,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  63,  85,  86,  87,  88,  89,  90,  102, 103,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119};

// The position of each controller in kControllers, -1 for those not used.
constexpr std::array<int8_t, 128> ControllerSlots() {
  std::array<int8_t, 128> slots{};
  // 0 is a real slot (controller 3), so unused entries need a value of their own.
  for (int8_t& s : slots) s = -1;
  for (size_t i = 0; i < kControllers.size(); ++i) slots[kControllers[i]] = static_cast<int8_t>(i);
  return slots;
}
constexpr std::array<int8_t, 128> kControllerSlots = ControllerSlots();

}  // namespace

// Worked through: 291 is odd and leaves rest = 145, so channel 1, slot 9 and value 0, sent as B1
// with controller 21. Back again, 1 + 9 * 16 = 145, and 145 * 2 + 1 = 291.
ShortMessage EncodeSequence(uint32_t sequence) {
  sequence %= kSequenceCount;
  const uint32_t rest = sequence >> 1;  // 17 bits
  const auto channel = static_cast<uint8_t>(rest & 0x0F);
  if ((sequence & 1) == 0) {
    return {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>((rest >> 4) & 0x7F),
            static_cast<uint8_t>((rest >> 11) & 0x3F)};
  }
  return {static_cast<uint8_t>(0xB0 | channel), kControllers[(rest >> 4) & 0x3F],
          static_cast<uint8_t>((rest >> 10) & 0x7F)};
}

std::optional<uint32_t> DecodeSequence(uint8_t status, uint8_t data1, uint8_t data2) {
  // Must come before the switch, as data1 indexes a table of 128 entries.
  if (data1 > 0x7F || data2 > 0x7F) return std::nullopt;
  const uint32_t channel = status & 0x0Fu;
  switch (status & 0xF0) {
    case 0x80: {
      // EncodeSequence has six bits left for the velocity; a larger one would decode to a number
      // past kSequenceCount.
      if (data2 > 0x3F) return std::nullopt;
      const uint32_t rest = channel | uint32_t{data1} << 4 | uint32_t{data2} << 11;
      return rest << 1;
    }
    case 0xB0: {
      const int slot = kControllerSlots[data1];
      if (slot < 0) return std::nullopt;
      const uint32_t rest = channel | static_cast<uint32_t>(slot) << 4 | uint32_t{data2} << 10;
      return rest << 1 | 1;
    }
    default:
      return std::nullopt;
  }
}

std::vector<uint8_t> LadderMessage(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = LadderByte(i, size);
  return bytes;
}

std::vector<size_t> LadderSizes(size_t ceiling) {
  std::vector<size_t> sizes;
  for (const size_t s : {size_t{16}, size_t{64}, size_t{256}, size_t{1024}, size_t{4096}, size_t{16384}}) {
    if (s <= ceiling) sizes.push_back(s);
  }
  // Doubling past the top of size_t gives 0; the s > 0 test then ends the loop under a huge
  // ceiling.
  for (size_t s = 32768; s <= ceiling && s > 0; s *= 2) sizes.push_back(s);
  return sizes;
}

}  // namespace quillon::linktest
