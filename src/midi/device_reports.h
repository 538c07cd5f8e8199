#pragma once

// The SysEx messages of the sound modules Quillon is made for: their value
// report, their error report, and the universal identity request and reply.
// Shared by the built-in simulated device, which sends them, and by the checks
// that read a device's answers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::midi {

// F0 00 20 04 33 <kind> ...: the maker's SysEx identifier 00 20 04, the
// device's identifier byte 33, then the kind of report.
inline constexpr uint8_t kMakerId[3] = {0x00, 0x20, 0x04};
inline constexpr uint8_t kDeviceIdByte = 0x33;
inline constexpr uint8_t kValueReportKind = 0x06;
inline constexpr uint8_t kErrorReportKind = 0x02;

// Error report flags, bit 0 upwards; bit 6 has no name.
inline constexpr uint8_t kCmdErr = 0x01;
inline constexpr uint8_t kSdCardErr = 0x02;
inline constexpr uint8_t kNotFinalized = 0x04;
inline constexpr uint8_t kFlashErr = 0x08;
inline constexpr uint8_t kConfErr = 0x10;
inline constexpr uint8_t kUpdateErr = 0x20;

// The largest value a value report carries in two 7-bit data bytes.
inline constexpr uint32_t kMaxReportValue = 16383;

// F0 00 20 04 33 06 <value bits 13..7> <value bits 6..0> F7. The value is
// taken modulo 16384, so both data bytes stay below 80.
std::vector<uint8_t> ValueReport(uint32_t value);
// F0 00 20 04 33 02 <flags> F7, the flags masked to 7 bits.
std::vector<uint8_t> ErrorReport(uint8_t flags);

// "Value: <n>" and "Error: <flags> [ CmdErr ... ]", as the monitor shows
// the reports ("[ NoErr ]" for no flag).
std::string ValueReportText(uint32_t value);
std::string ErrorReportText(uint8_t flags);

// A message read as a report of the device.
struct DeviceReport {
  enum Kind : uint8_t {
    Value,     // a whole value report: `value`
    Error,     // a whole error report: `flags`
    Malformed  // begins like a value or error report but is not one whole
  };
  Kind kind = Value;
  uint32_t value = 0;
  uint8_t flags = 0;
};

// Reads a message that begins with F0 00 20 04 33 06 or ... 33 02; nothing
// for any other message. A whole value report has exactly 9 bytes, its last
// F7 and its low data byte below 80 (the high byte is taken unmasked, as the
// device family reports up to 32767); a whole error report has exactly 8
// bytes, its last F7 and its flag byte below 80. Anything else with those
// first six bytes is Malformed.
std::optional<DeviceReport> ReadDeviceReport(const uint8_t* bytes, size_t size);

// The universal identity request F0 7E <device id> 06 01 F7, for any device
// id 00..7F (7F: every device).
bool IsIdentityRequest(const uint8_t* bytes, size_t size);

// What a device says of itself in its identity reply.
struct DeviceIdentity {
  uint16_t family = 0;   // sent LSB first, 7 bits per byte
  uint16_t model = 0;    // sent LSB first, 7 bits per byte
  uint8_t version[4] = {0, 0, 0, 0};
};
// F0 7E <device id> 06 02 00 20 04 <family LSB MSB> <model LSB MSB>
// <version, 4 bytes> F7.
std::vector<uint8_t> IdentityReply(uint8_t deviceId, const DeviceIdentity& identity);

}  // namespace quillon::midi
