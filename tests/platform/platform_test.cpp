#include <gtest/gtest.h>

#include <clocale>

#include "platform/locale_compare.h"
#include "platform/text_encoding.h"
#include "platform/tick_count.h"

namespace quillon::platform {
namespace {

TEST(TickCount, IntervalsAcrossTheWrap) {
  uint32_t now = 0xFFFFFFF0u;
  SetTickSource([&] { return now; });
  const uint32_t start = TickCount();
  now += 0x20;  // wraps past zero
  EXPECT_EQ(TicksSince(start, TickCount()), 0x20u);
  SetTickSource({});
  const uint32_t a = TickCount();
  EXPECT_LT(TicksSince(a, TickCount()), 1000u);
}

TEST(CompareTextLocale, IgnoresCaseAndOrdersWords) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(CompareTextLocale("volume", "VOLUME"), 0);
  EXPECT_LT(CompareTextLocale("10", "2"), 0);  // textual order
  EXPECT_LT(CompareTextLocale("apple", "Banana"), 0);
  EXPECT_GT(CompareTextLocale("b", "A"), 0);
  EXPECT_EQ(CompareTextLocale("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
  std::setlocale(LC_ALL, "C");
}

TEST(TextEncoding, Utf8ToAnsiAndBackKeepText) {
  const std::string text = "Mod \xC3\xA9l\xC3\xA9ment \xE2\x82\xAC";
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(text)), text);
  EXPECT_EQ(Utf8Sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // an encoded surrogate
  EXPECT_EQ(Utf8Sanitize("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillon::platform
