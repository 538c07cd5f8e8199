#pragma once

// Times in the reports, as decimal text with a point whatever the locale
// (CI servers and JSON readers take nothing else).

#include <cmath>
#include <cstdint>
#include <string>

namespace quillon::report_numbers {

// `units` in steps of 10^-decimals as a decimal number: (1234, 3) gives
// "1.234"; a negative count gives "0" (no time is negative).
inline std::string Scaled(int64_t units, int decimals) {
  if (units <= 0) return decimals > 0 ? "0." + std::string(static_cast<size_t>(decimals), '0') : "0";
  std::string digits = std::to_string(units);
  const auto d = static_cast<size_t>(decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  if (d > 0) digits.insert(digits.size() - d, 1, '.');
  return digits;
}

// Seconds with three decimals: "12.345"; not a number counts as 0.
inline std::string Seconds(double seconds) {
  if (!(seconds > 0)) return Scaled(0, 3);
  return Scaled(std::llround(seconds * 1000.0), 3);
}

// Microseconds as seconds with six decimals: 1234 gives "0.001234".
inline std::string MicrosecondsAsSeconds(int64_t us) { return Scaled(us, 6); }

}  // namespace quillon::report_numbers
