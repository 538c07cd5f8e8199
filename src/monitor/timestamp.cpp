/*
 * Formats a time as local time with milliseconds, converting to local time only when the second
 * differs from the remembered one. The milliseconds are added to the remembered text on each call.
 * Format changes that memory, so threads sharing one formatter must take turns.
 */
#include "monitor/timestamp.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace quillon {

std::string TimestampFormatter::Format(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Whole seconds and milliseconds, rounding down also before 1970.
  const auto ms = floor<milliseconds>(when).time_since_epoch().count();
  // Integer division rounds toward zero, so negative times are rounded down by hand: -1 ms gives
  // second -1 and milli 999.
  const auto second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const int milli = static_cast<int>(ms - second * 1000);

  if (!cachedValid_ || second != cachedSecond_) {
    const std::time_t t = static_cast<std::time_t>(second);
    std::tm local{};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &t) == 0;
#else
    const bool ok = localtime_r(&t, &local) != nullptr;
#endif
    if (!ok) local = std::tm{};  // a time the system cannot convert shows as 00:00:00
    std::snprintf(cachedText_, sizeof cachedText_, "%.2u:%.2u:%.2u", static_cast<unsigned>(local.tm_hour) % 100u,
                  static_cast<unsigned>(local.tm_min) % 100u, static_cast<unsigned>(local.tm_sec) % 100u);
    cachedSecond_ = second;
    cachedValid_ = true;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%s.%.3d ", cachedText_, milli % 1000);
  return text;
}

std::string FormatTimestamp(std::chrono::system_clock::time_point when) {
  TimestampFormatter formatter;
  return formatter.Format(when);
}

}  // namespace quillon
