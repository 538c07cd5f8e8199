#pragma once

// Which messages a monitor pane shows: the kinds of the "Show" menu, and
// the set of kinds that are on.
//
//   Notes                    80-9F  Note Off, Note On
//   Controllers              B0-BF
//   Program Changes          C0-CF
//   Pitch Bend and Pressure  E0-EF, A0-AF (poly pressure), D0-DF (channel pressure)
//   System Exclusive         F0
//   Clock and Real-Time      F8-FF
//
// The system common messages (F1-F7: time code, song position and select,
// tune request, a lone end of SysEx) and data bytes without a status belong
// to no kind and are always shown. Active Sensing (FE) is a real-time
// message like the others here; the receive pane drops it before it asks.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

enum class MessageKind : uint8_t {
  kNotes,
  kControllers,
  kProgramChanges,
  kPitchBendAndPressure,
  kSystemExclusive,
  kClockAndRealTime,
};

// Every kind, in the order of the "Show" menu.
inline constexpr std::array<MessageKind, 6> kAllMessageKinds = {
    MessageKind::kNotes,           MessageKind::kControllers,     MessageKind::kProgramChanges,
    MessageKind::kPitchBendAndPressure, MessageKind::kSystemExclusive, MessageKind::kClockAndRealTime,
};

// The kind's entry in the "Show" menu: "Notes", "Controllers", ...
std::string_view MessageKindName(MessageKind kind);

// The kind of a message by its status byte; none for the messages that are
// always shown.
constexpr std::optional<MessageKind> KindOfStatus(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: return MessageKind::kNotes;
    case 0xB0: return MessageKind::kControllers;
    case 0xC0: return MessageKind::kProgramChanges;
    case 0xA0:
    case 0xD0:
    case 0xE0: return MessageKind::kPitchBendAndPressure;
    case 0xF0:
      if (status == 0xF0) return MessageKind::kSystemExclusive;
      if (status >= 0xF8) return MessageKind::kClockAndRealTime;
      return std::nullopt;
    default: return std::nullopt;  // a data byte
  }
}


// A set of kinds, kept as one bit per kind (bit n for the kind of ordinal n),
// so that it can be stored as one number.
class MessageKindSet {
 public:
  static constexpr uint32_t kAllBits = (1u << kAllMessageKinds.size()) - 1;

  // Every kind shown.
  constexpr MessageKindSet() = default;
  // From stored bits; bits of no kind are dropped.
  static constexpr MessageKindSet FromBits(uint32_t bits) { return MessageKindSet(bits & kAllBits); }
  constexpr uint32_t Bits() const { return bits_; }

  constexpr bool Contains(MessageKind kind) const { return bits_ & Bit(kind); }
  constexpr void Set(MessageKind kind, bool on) { bits_ = on ? bits_ | Bit(kind) : bits_ & ~Bit(kind); }

  // Whether a message with this status byte adds lines to the pane.
  constexpr bool Shows(uint8_t status) const {
    if (bits_ == kAllBits) return true;
    const std::optional<MessageKind> kind = KindOfStatus(status);
    return !kind || Contains(*kind);
  }

  bool operator==(const MessageKindSet&) const = default;

 private:
  constexpr explicit MessageKindSet(uint32_t bits) : bits_(bits) {}
  static constexpr uint32_t Bit(MessageKind kind) { return 1u << static_cast<unsigned>(kind); }

  uint32_t bits_ = kAllBits;
};
}  // namespace quillon
