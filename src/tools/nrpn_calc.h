#pragma once

#include <string>
#include <string_view>

// The calculator that turns a decimal 14-bit parameter number into the "$"
// notation of the parameter table, whose high byte is the 7-bit MSB and
// whose low byte the 7-bit LSB: 1000 = 7 * 128 + 104 gives "$0768".
namespace quillon {

inline constexpr int kLargestNrpnNumber = 16383;

// Exactly one of the two texts is set.
struct NrpnHexResult {
  std::string hex;      // "$0768"
  std::string problem;  // why the entry was refused, short enough for a label
  bool ok() const { return problem.empty(); }
};

// Converts the decimal field's text: decimal digits only (leading zeros
// allowed), 0 to 16383. Anything else, the empty text included, is refused.
NrpnHexResult DecimalToNrpnHex(std::string_view decimal);

}  // namespace quillon
