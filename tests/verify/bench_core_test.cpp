#include "verify/bench_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quillon {
namespace {

using namespace std::chrono_literals;

// A sweep over a 14-bit maximum runs the whole range up and back down
// without stopping at any 7-bit edge.
TEST(SweepSequence, CoversTheWhole14BitRange) {
  SweepSequence sweep(16383);
  std::vector<int32_t> values;
  for (int i = 0; i <= 2 * 16383 + 1; ++i) values.push_back(sweep.Next());
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[127], 127);
  EXPECT_EQ(values[128], 128);
  EXPECT_EQ(values[8192], 8192);
  EXPECT_EQ(values[16383], 16383);
  EXPECT_EQ(values[16384], 16382);
  EXPECT_EQ(values[2 * 16383], 0);
  EXPECT_EQ(values[2 * 16383 + 1], 1);
  for (size_t i = 1; i < values.size(); ++i) ASSERT_EQ(std::abs(values[i] - values[i - 1]), 1) << i;
}

// One message fed to the learner: port, bytes, arrival after t0; or, with
// expire set, only the clock moving on to that time.
struct Msg {
  int port;
  uint8_t status, data1, data2;
  int ms;
  bool expire = false;
};

struct Learned {
  LearnedControl::Kind kind;
  int channel, number, value;
  bool fourteenBit;
};

// Controllers 0..31 (not data entry 6) wait for their fine part n + 32 as
// the next message on their port and channel; anything else, or the end of
// the wait, gives them as 7 bits. The 14-bit RPN and NRPN settings are
// recognised as before.
TEST(ControlLearner, RecognisesFourteenBitControllersAndParameters) {
  using K = LearnedControl::Kind;
  const int wait = static_cast<int>(ParameterDecoder::kLsbWait.count());
  const struct {
    const char* what;
    std::vector<Msg> messages;
    std::optional<Learned> learned;
  } cases[] = {
      {"controller 7 and 39 together", {{0, 0xB0, 7, 64, 0}, {0, 0xB0, 39, 1, 1}}, Learned{K::Controller, 0, 7, 8193, true}},
      {"controller 0 and 32 on channel 3", {{0, 0xB2, 0, 127, 0}, {0, 0xB2, 32, 127, 0}},
       Learned{K::Controller, 2, 0, 16383, true}},
      {"controller 31 and 63", {{0, 0xB0, 31, 0, 0}, {0, 0xB0, 63, 127, 0}}, Learned{K::Controller, 0, 31, 127, true}},
      {"controller 7 alone, at the end of the wait", {{0, 0xB0, 7, 64, 0}, {0, 0, 0, 0, wait, true}},
       Learned{K::Controller, 0, 7, 64, false}},
      {"controller 7 still waiting", {{0, 0xB0, 7, 64, 0}, {0, 0, 0, 0, wait - 1, true}}, std::nullopt},
      {"39 after the wait", {{0, 0xB0, 7, 64, 0}, {0, 0xB0, 39, 1, wait + 1}}, Learned{K::Controller, 0, 7, 64, false}},
      {"another controller after 7", {{0, 0xB0, 7, 64, 0}, {0, 0xB0, 10, 1, 1}}, Learned{K::Controller, 0, 7, 64, false}},
      {"39 on another channel", {{0, 0xB0, 7, 64, 0}, {0, 0xB1, 39, 1, 1}}, Learned{K::Controller, 0, 7, 64, false}},
      {"39 from another port", {{0, 0xB0, 7, 64, 0}, {1, 0xB0, 39, 1, 1}}, Learned{K::Controller, 0, 7, 64, false}},
      {"a note after 7", {{0, 0xB0, 7, 64, 0}, {0, 0x90, 60, 1, 1}}, Learned{K::Controller, 0, 7, 64, false}},
      {"controller 39 alone is at once a controller", {{0, 0xB0, 39, 5, 0}}, Learned{K::Controller, 0, 39, 5, false}},
      {"controller 74 is at once a controller", {{0, 0xB0, 74, 5, 0}}, Learned{K::Controller, 0, 74, 5, false}},
      {"data entry 6 and 38 without a selection", {{0, 0xB0, 6, 5, 0}, {0, 0xB0, 38, 26, 0}},
       Learned{K::Controller, 0, 6, 5, false}},
      {"NRPN with 6 then 38", {{0, 0xB0, 99, 7, 0}, {0, 0xB0, 98, 104, 0}, {0, 0xB0, 6, 64, 0}, {0, 0xB0, 38, 0, 1}},
       Learned{K::Nrpn, 0, 1000, 8192, true}},
      {"RPN with 6 then 38", {{0, 0xB5, 101, 0, 0}, {0, 0xB5, 100, 2, 0}, {0, 0xB5, 6, 127, 0}, {0, 0xB5, 38, 127, 1}},
       Learned{K::Rpn, 5, 2, 16383, true}},
      {"NRPN with 6 alone", {{0, 0xB0, 99, 7, 0}, {0, 0xB0, 98, 104, 0}, {0, 0xB0, 6, 64, 0}, {0, 0, 0, 0, wait, true}},
       Learned{K::Nrpn, 0, 1000, 64, false}},
  };
  const MonitorClock::time_point t0 = MonitorClock::now();
  for (const auto& c : cases) {
    ControlLearner learner;
    std::optional<LearnedControl> got;
    for (const Msg& m : c.messages) {
      const auto when = t0 + std::chrono::milliseconds(m.ms);
      got = m.expire ? learner.Expire(when) : learner.Feed(m.port, m.status, m.data1, m.data2, when);
      if (got) break;
    }
    ASSERT_EQ(got.has_value(), c.learned.has_value()) << c.what;
    if (!got) {
      EXPECT_TRUE(learner.NextDeadline().has_value()) << c.what << ": waits for its fine part";
      continue;
    }
    EXPECT_EQ(got->kind, c.learned->kind) << c.what;
    EXPECT_EQ(got->channel, c.learned->channel) << c.what;
    EXPECT_EQ(got->number, c.learned->number) << c.what;
    EXPECT_EQ(got->value, c.learned->value) << c.what;
    EXPECT_EQ(got->fourteenBit, c.learned->fourteenBit) << c.what;
  }
}

// The wait for a fine part is told through NextDeadline, so the caller's
// timer can end it.
TEST(ControlLearner, AWaitingControllerSetsTheNextDeadline) {
  ControlLearner learner;
  const MonitorClock::time_point t0 = MonitorClock::now();
  EXPECT_FALSE(learner.NextDeadline());
  EXPECT_FALSE(learner.Feed(0, 0xB0, 7, 1, t0));
  ASSERT_TRUE(learner.NextDeadline());
  EXPECT_EQ(*learner.NextDeadline(), t0 + ParameterDecoder::kLsbWait);
  EXPECT_TRUE(learner.Expire(t0 + ParameterDecoder::kLsbWait));
  EXPECT_FALSE(learner.NextDeadline());
}

}  // namespace
}  // namespace quillon
