#pragma once

// The time stamp that begins a monitor line: "hh:mm:ss.mmm " in local
// time, 24-hour clock, milliseconds cut (not rounded).

#include <chrono>
#include <cstdint>
#include <string>

namespace quillon {

// Forms time stamps; keeps the local time of the last second it converted,
// since a flood of messages asks for the same second many times.
class TimestampFormatter {
 public:
  // "13:04:59.007 "
  std::string Format(std::chrono::system_clock::time_point when);

  // Forgets the remembered second (the time zone changed).
  void Reset() { cachedValid_ = false; }

 private:
  bool cachedValid_ = false;
  int64_t cachedSecond_ = 0;
  char cachedText_[9] = {};  // "hh:mm:ss"
};

// One time stamp, without remembering.
std::string FormatTimestamp(std::chrono::system_clock::time_point when);

}  // namespace quillon
