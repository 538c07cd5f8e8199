#pragma once

#include <cstddef>
#include <cstdint>

// Byte-level facts of MIDI 1.0 shared by every backend and the monitor.
namespace quillon::midi {

// How many bytes a short message with this status byte has on the wire:
// 3 for notes, polyphonic pressure, controllers, pitch bend, song position;
// 2 for program change, channel pressure, time code quarter frame, song
// select; 1 for tune request and the real-time messages. 0 for what is not
// the status of a short message: a data byte (below 0x80), the SysEx
// bytes F0 and F7, and the undefined F4 and F5.
constexpr size_t ShortMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xFE:
    case 0xFF:
      return 1;
    default:  // F0, F4, F5, F7
      return 0;
  }
}

// The bytes of a packed short message (status | data1 << 8 | data2 << 16).
constexpr uint8_t PackedStatus(uint32_t message) { return static_cast<uint8_t>(message & 0xFF); }
constexpr uint8_t PackedData1(uint32_t message) { return static_cast<uint8_t>((message >> 8) & 0xFF); }
constexpr uint8_t PackedData2(uint32_t message) { return static_cast<uint8_t>((message >> 16) & 0xFF); }
constexpr uint32_t PackShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  return static_cast<uint32_t>(status) | static_cast<uint32_t>(data1) << 8 | static_cast<uint32_t>(data2) << 16;
}

// A controller whose fine part (its lower 7 bits) is the controller 32
// above it: 0..31, except data entry 6, whose 38 belongs to an RPN or NRPN
// selection.
constexpr bool HasFinePartController(int number) { return number >= 0 && number < 32 && number != 6; }

}  // namespace quillon::midi
