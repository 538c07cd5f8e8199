/*
 * Checks the text one character at a time, so a stray character is refused even after the number
 * has grown too large.
 */
#include "tools/nrpn_calc.h"

#include <cstdio>

namespace quillon {

NrpnHexResult DecimalToNrpnHex(std::string_view decimal) {
  NrpnHexResult result;
  if (decimal.empty()) {
    result.problem = "Enter a number from 0 to 16383.";
    return result;
  }
  int n = 0;
  for (char c : decimal) {
    if (c < '0' || c > '9') {
      result.problem = "Digits only: a number from 0 to 16383.";
      return result;
    }
    // Stops growing once too large, so no length can overflow it.
    if (n <= kLargestNrpnNumber) n = n * 10 + (c - '0');
  }
  if (n > kLargestNrpnNumber) {
    result.problem = "Too large: 16383 is the largest.";
    return result;
  }
  char text[8];
  // 200 is 1 * 128 + 72 and gives "$0148".
  std::snprintf(text, sizeof text, "$%04X", (n >> 7) << 8 | (n & 0x7F));
  result.hex = text;
  return result;
}

}  // namespace quillon
