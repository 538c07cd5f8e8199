/*
 * Builds the device's SysEx messages as byte vectors, reads its reports back and words them for
 * display. The builders mask every variable byte to 7 bits, since a set top bit would make it a
 * status byte inside the SysEx. The reader tells foreign messages (nothing) from damaged reports
 * (Malformed).
 */
#include "midi/device_reports.h"

namespace quillon::midi {

namespace {

constexpr const char* kFlagNames[6] = {" CmdErr", " SDcardErr", " NotFinalized", " FlashErr", " ConfErr", " UpdateErr"};

std::vector<uint8_t> ReportHead(uint8_t kind) {
  return {0xF0, kMakerId[0], kMakerId[1], kMakerId[2], kDeviceIdByte, kind};
}

}  // namespace

std::vector<uint8_t> ValueReport(uint32_t value) {
  std::vector<uint8_t> bytes = ReportHead(kValueReportKind);
  // Value 300 is sent as 02 2C: 300 >> 7 is 2 and the low seven bits are 44. ReadDeviceReport
  // joins them again as 2 * 128 + 44.
  bytes.push_back(static_cast<uint8_t>((value >> 7) & 0x7F));
  bytes.push_back(static_cast<uint8_t>(value & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

std::vector<uint8_t> ErrorReport(uint8_t flags) {
  std::vector<uint8_t> bytes = ReportHead(kErrorReportKind);
  bytes.push_back(static_cast<uint8_t>(flags & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

std::string ValueReportText(uint32_t value) { return "Value: <" + std::to_string(value) + ">"; }

std::string ErrorReportText(uint8_t flags) {
  // Flags 05 read "Error: <5> [ CmdErr NotFinalized ]". Bit 6 alone has no name to list, so it
  // gives "Error: <64> [ ]".
  flags &= 0x7F;
  std::string list = "[";
  if (flags == 0) {
    list += " NoErr";
  } else {
    for (unsigned bit = 0; bit < 6; ++bit) {
      if (flags & (1u << bit)) list += kFlagNames[bit];
    }
  }
  return "Error: <" + std::to_string(flags) + "> " + list + " ]";
}

std::optional<DeviceReport> ReadDeviceReport(const uint8_t* bytes, size_t size) {
  // The size is tested first, so the six header bytes are read only when they exist.
  if (size < 6 || bytes[0] != 0xF0 || bytes[1] != kMakerId[0] || bytes[2] != kMakerId[1] ||
      bytes[3] != kMakerId[2] || bytes[4] != kDeviceIdByte) {
    return std::nullopt;
  }
  DeviceReport report;
  if (bytes[5] == kValueReportKind) {
    if (size != 9 || bytes[8] != 0xF7 || bytes[7] >= 0x80) {
      report.kind = DeviceReport::Malformed;
      return report;
    }
    report.kind = DeviceReport::Value;
    // The unmasked high byte sets the range: FF with 7F gives 255 * 128 + 127 = 32767.
    report.value = (static_cast<uint32_t>(bytes[6]) << 7) | bytes[7];
    return report;
  }
  if (bytes[5] == kErrorReportKind) {
    if (size != 8 || bytes[7] != 0xF7 || bytes[6] >= 0x80) {
      report.kind = DeviceReport::Malformed;
      return report;
    }
    report.kind = DeviceReport::Error;
    report.flags = bytes[6];
    return report;
  }
  return std::nullopt;
}

bool IsIdentityRequest(const uint8_t* bytes, size_t size) {
  return size == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7E && bytes[2] < 0x80 && bytes[3] == 0x06 &&
         bytes[4] == 0x01 && bytes[5] == 0xF7;
}

std::vector<uint8_t> IdentityReply(uint8_t deviceId, const DeviceIdentity& identity) {
  std::vector<uint8_t> bytes = {0xF0, 0x7E, static_cast<uint8_t>(deviceId & 0x7F), 0x06, 0x02,
                                kMakerId[0], kMakerId[1], kMakerId[2]};
  // Only the low 14 bits of family and model fit; 0x0123 goes out as 23 02.
  bytes.push_back(static_cast<uint8_t>(identity.family & 0x7F));
  bytes.push_back(static_cast<uint8_t>((identity.family >> 7) & 0x7F));
  bytes.push_back(static_cast<uint8_t>(identity.model & 0x7F));
  bytes.push_back(static_cast<uint8_t>((identity.model >> 7) & 0x7F));
  for (uint8_t v : identity.version) bytes.push_back(static_cast<uint8_t>(v & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

}  // namespace quillon::midi
