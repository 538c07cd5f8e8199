/*
 * Exercises platform helpers for tick intervals, window placement, text comparison and text
 * encoding, independently of each other. Two of the tests change process-wide state, the tick
 * source and the C locale, and set it again before they end so that later tests do not inherit it.
 * Their EXPECT checks do not stop a test, so a failed one still reaches that step.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/locale_compare.h"
#include "platform/text_encoding.h"
#include "platform/tick_count.h"
#include "platform/window_placement.h"

namespace quillon::platform {
namespace {

TEST(TickCount, IntervalsAcrossTheWrap) {
  uint32_t now = 0xFFFFFFF0u;
  SetTickSource([&] { return now; });
  const uint32_t start = TickCount();
  now += 0x20;  // wraps past zero
  // Unsigned subtraction modulo 2^32 yields the true interval: 0x10 - 0xFFFFFFF0 = 0x20.
  EXPECT_EQ(TicksSince(start, TickCount()), 0x20u);
  // The source lambda refers to the local variable now, so it must be replaced before the test
  // returns.
  SetTickSource({});
  const uint32_t a = TickCount();
  EXPECT_LT(TicksSince(a, TickCount()), 1000u);
}

TEST(WindowPlacement, APlaceCountsWhenItsTopEdgeCanBeGrabbed) {
  // Two screens side by side, the right one lower and with a panel at its
  // top: available areas only.
  const std::vector<ScreenArea> screens = {{0, 0, 1920, 1040}, {1920, 30, 1280, 994}};
  struct Case {
    const char* what;
    int left, top, width;
    bool on;
  };
  // The limit for a wide window is 64 pixels: -838 + 902 leaves 64 on the screen, -839 leaves 63.
  // A 20-pixel window must fit whole: at 3190 it ends at 3210, past the right edge at 3200. Bottom
  // edges are exclusive, so top 1040 is already off the first screen.
  const Case cases[] = {
      {"inside the first screen", 229, 180, 902, true},
      {"at the first screen's corner", 0, 0, 902, true},
      {"left edge beyond the first screen's left", -800, 100, 902, true},
      {"just enough of the top edge on the screen", -838, 100, 902, true},
      {"one pixel too little of the top edge", -839, 100, 902, false},
      {"straddling both screens", 1500, 100, 902, true},
      {"on the second screen", 2500, 500, 902, true},
      {"above the second screen's available area", 2500, 10, 902, false},
      {"right of every screen", 99999, 180, 902, false},
      {"below every screen", 229, 1040, 902, false},
      {"far above", 229, -99999, 902, false},
      {"the largest numbers", 2147483647, 2147483647, 902, false},
      {"the smallest numbers", -2147483647 - 1, -2147483647 - 1, 902, false},
      {"a window narrower than the grip, all on the screen", 1900, 100, 20, true},
      {"a window narrower than the grip, half off", 3190, 100, 20, false},
      {"a window narrower than the grip, off", 3200, 100, 20, false},
      {"no width", 229, 180, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceIsOnAScreen(c.left, c.top, c.width, screens), c.on) << c.what;
  }
  EXPECT_FALSE(PlaceIsOnAScreen(229, 180, 902, {})) << "no screen";
  EXPECT_FALSE(PlaceIsOnAScreen(229, 180, 902, {{0, 0, 0, 0}})) << "an empty screen";
}

TEST(CompareTextLocale, IgnoresCaseAndOrdersWords) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(CompareTextLocale("volume", "VOLUME"), 0);
  EXPECT_LT(CompareTextLocale("10", "2"), 0);  // textual order
  // Plain byte order would put "Banana" first, since 'B' is 0x42 and 'a' is 0x61.
  EXPECT_LT(CompareTextLocale("apple", "Banana"), 0);
  EXPECT_GT(CompareTextLocale("b", "A"), 0);
  EXPECT_EQ(CompareTextLocale("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
  std::setlocale(LC_ALL, "C");
}

TEST(TextEncoding, Utf8ToAnsiAndBackKeepText) {
  const std::string text = "Mod \xC3\xA9l\xC3\xA9ment \xE2\x82\xAC";
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(text)), text);
  EXPECT_EQ(Utf8Sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // an encoded surrogate
  // These bytes would encode U+110000, just past the last code point U+10FFFF; each of the four
  // becomes its own U+FFFD.
  EXPECT_EQ(Utf8Sanitize("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillon::platform
