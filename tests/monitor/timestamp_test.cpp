/*
 * Checks how a time point becomes local clock text with milliseconds and a trailing blank, first
 * through a free function, then through one formatter object reused for several times. The result
 * depends on the process-wide TZ variable, so both tests hold a TimeZone guard while they format.
 * The expected texts derive from one fixed moment.
 */
#include "monitor/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quillon {
namespace {

using namespace std::chrono;

// Sets the process's time zone for one test and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The old value is copied before Set changes the environment that getenv's pointer refers to.
    // With TZ unset, old_ stays empty and the destructor removes the variable again.
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  ~TimeZone() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  static void Set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  std::optional<std::string> old_;
};

// 2024-03-10 01:02:03 UTC.
const system_clock::time_point kMoment = system_clock::time_point{} + seconds(1710032523);

TEST(Timestamp, LocalTimeWithMilliseconds) {
  const struct {
    const char* tz;
    system_clock::time_point when;
    const char* text;
  } cases[] = {
      {"UTC0", kMoment, "01:02:03.000 "},
      {"UTC0", kMoment + milliseconds(45), "01:02:03.045 "},
      {"UTC0", kMoment + microseconds(999999), "01:02:03.999 "},  // cut, not rounded
      {"UTC0", kMoment + hours(22) + minutes(57) + seconds(56) + milliseconds(7), "23:59:59.007 "},
      {"UTC0", kMoment + hours(23), "00:02:03.000 "},
      {"XXX-2", kMoment + milliseconds(5), "03:02:03.005 "},  // two hours east
      {"XXX+5", kMoment, "20:02:03.000 "},                     // five hours west, the day before
  };
  for (const auto& c : cases) {
    const TimeZone zone(c.tz);
    EXPECT_EQ(FormatTimestamp(c.when), c.text) << c.tz;
  }
}

TEST(Timestamp, FormatterFollowsTheSecond) {
  const TimeZone zone("UTC0");
  TimestampFormatter f;
  // Two times in one second, the next second, a step back, then an hour later: text kept from an
  // earlier call must not outlive its second in either direction.
  const system_clock::time_point times[] = {kMoment + milliseconds(10), kMoment + milliseconds(20),
                                            kMoment + milliseconds(1001), kMoment + milliseconds(10),
                                            kMoment + hours(1)};
  const char* texts[] = {"01:02:03.010 ", "01:02:03.020 ", "01:02:04.001 ", "01:02:03.010 ", "02:02:03.000 "};
  for (size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(f.Format(times[i]), texts[i]) << i;
}

}  // namespace
}  // namespace quillon
